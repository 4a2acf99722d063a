// A canvas that records what is drawn on it: every 2D-context call and property set, in order.
// Text is measured as half the font size per character.
export class RecordingCanvas {
  constructor() {
    this.width = 300; this.height = 150;
    this.calls = [];
    const calls = this.calls;
    const state = { font: '10px sans-serif' };
    const ctx = new Proxy(state, {
      get(target, prop) {
        if (prop in target) return target[prop];
        if (prop === 'measureText') {
          return (text) => ({ width: String(text).length * parseFloat(/(\d+(?:\.\d+)?)px/.exec(target.font)[1]) * 0.5 });
        }
        return (...args) => { calls.push([prop, ...args]); };
      },
      set(target, prop, value) { target[prop] = value; calls.push(['set', prop, value]); return true; },
    });
    this.getContext = (kind) => (kind === '2d' ? ctx : null);
  }

  // The texts drawn, each with the fill style and font in force.
  texts() {
    const out = [];
    let fill, font;
    for (const c of this.calls) {
      if (c[0] === 'set' && c[1] === 'fillStyle') fill = c[2];
      if (c[0] === 'set' && c[1] === 'font') font = c[2];
      if (c[0] === 'fillText') out.push({ text: c[1], x: c[2], y: c[3], fill, font });
    }
    return out;
  }
}
