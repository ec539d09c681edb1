// The records' flags as the station last sent them, by kind ('modules', 'objects') and position.

const NONE = Object.freeze({ on: false, error: false, warning: false });

export class RecordStates {
  constructor() {
    this.kinds = { modules: new Map(), objects: new Map() };
  }

  get(kind, pos) {
    return this.kinds[kind].get(pos) || NONE;
  }

  // A snapshot's arrays replace everything; a states message's only touch their records.
  // Either way, the positions changed come back by kind.
  replace(message) {
    for (const kind of Object.keys(this.kinds)) this.kinds[kind].clear();
    return this.merge(message);
  }

  merge(message) {
    const changed = { modules: [], objects: [] };
    for (const kind of Object.keys(this.kinds)) {
      for (const [pos, on, error, warning] of message[kind] || []) {
        this.kinds[kind].set(pos, { on: !!on, error: !!error, warning: !!warning });
        changed[kind].push(pos);
      }
    }
    return changed;
  }
}
