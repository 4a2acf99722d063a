// Large text output in chunks: pieces are gathered until they reach the chunk size, then handed
// to the sink (first chunk with first = true), each awaited before the next piece is taken.

export const CHUNK_SIZE = 4000000;

export class ChunkedText {
  constructor(sink, size = CHUNK_SIZE) {
    this.sink = sink;
    this.size = size;
    this.pieces = [];
    this.length = 0;
    this.first = true;
    this.chunks = 0;
  }

  async push(text) {
    this.pieces.push(text);
    this.length += text.length;
    if (this.length >= this.size) await this.flush();
  }

  async flush() {
    if (!this.pieces.length) return;
    const text = this.pieces.join('');
    this.pieces = [];
    this.length = 0;
    const first = this.first;
    this.first = false;
    this.chunks++;
    await this.sink(text, first);
  }

  // Writes the rest; a text with nothing in it still creates the file once.
  async end() {
    if (this.first && !this.pieces.length) this.pieces.push('');
    await this.flush();
  }
}

// The sink of the desktop app: the first chunk replaces the file, later ones append to it.
export const nativeTextSink = (invoke, path) => (text, first) =>
  invoke(first ? 'write_text_file' : 'append_text_file', { path, contents: text });
