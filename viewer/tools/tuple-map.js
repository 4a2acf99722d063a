// A map from up to four whole numbers (any integers a double holds exactly) to a non-negative
// int, by open addressing in typed arrays: the section walks key millions of grid cells, where
// text keys cost microseconds each.

const FNV = 0x01000193;
const HI = 4294967296;

export class TupleMap {
  constructor(capacity = 1024) {
    let cap = 16;
    while (cap < capacity * 2) cap *= 2;
    this._alloc(cap);
  }

  _alloc(cap) {
    this.cap = cap;
    this.mask = cap - 1;
    this.keys = new Float64Array(cap * 4);
    this.vals = new Int32Array(cap).fill(-1);
    this.size = 0;
  }

  _slot(a, b, c, d) {
    let h = 0x811c9dc5;
    h = Math.imul(h ^ (a | 0), FNV);
    h = Math.imul(h ^ (Math.floor(a / HI) | 0), FNV);
    h = Math.imul(h ^ (b | 0), FNV);
    h = Math.imul(h ^ (Math.floor(b / HI) | 0), FNV);
    h = Math.imul(h ^ (c | 0), FNV);
    h = Math.imul(h ^ (Math.floor(c / HI) | 0), FNV);
    h = Math.imul(h ^ (d | 0), FNV);
    h = Math.imul(h ^ (Math.floor(d / HI) | 0), FNV);
    h ^= h >>> 15;
    let i = h & this.mask;
    const k = this.keys, v = this.vals;
    while (v[i] >= 0 && !(k[4 * i] === a && k[4 * i + 1] === b && k[4 * i + 2] === c && k[4 * i + 3] === d)) i = (i + 1) & this.mask;
    return i;
  }

  // The value stored for the key, or -1.
  get(a, b, c = 0, d = 0) {
    return this.vals[this._slot(a, b, c, d)];
  }

  // Stores `value` (>= 0) for the key, replacing what it held.
  set(a, b, c, d, value) {
    const i = this._slot(a, b, c, d);
    if (this.vals[i] < 0) {
      this._put(i, a, b, c, d);
      this.size++;
    }
    this.vals[i] = value;
    if (this.size * 2 > this.cap) this._grow();
  }

  // The value held for the key; when it has none, stores `value` and answers -1.
  getOrSet(a, b, c, d, value) {
    const i = this._slot(a, b, c, d);
    const had = this.vals[i];
    if (had >= 0) return had;
    this._put(i, a, b, c, d);
    this.vals[i] = value;
    if (++this.size * 2 > this.cap) this._grow();
    return -1;
  }

  _put(i, a, b, c, d) {
    const k = this.keys;
    k[4 * i] = a; k[4 * i + 1] = b; k[4 * i + 2] = c; k[4 * i + 3] = d;
  }

  _grow() {
    const { keys, vals, cap } = this;
    this._alloc(cap * 2);
    for (let i = 0; i < cap; i++) {
      if (vals[i] < 0) continue;
      const j = this._slot(keys[4 * i], keys[4 * i + 1], keys[4 * i + 2], keys[4 * i + 3]);
      this.keys.set(keys.subarray(4 * i, 4 * i + 4), 4 * j);
      this.vals[j] = vals[i];
      this.size++;
    }
  }
}
