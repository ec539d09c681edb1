// The modules and objects as tables: code, name and the live flags, filtered by a text (code or
// name) and, on request, to the records with an error or a warning.

const FLAGS = ['on', 'error', 'warning'];

export class RecordLists {
  // tables: {modules: <table>, objects: <table>}; states: RecordStates
  constructor(tables, filter, problemsOnly, states) {
    this.tables = tables;
    this.filter = filter;
    this.problemsOnly = problemsOnly;
    this.states = states;
    this.rows = { modules: new Map(), objects: new Map() };
    this.dirty = { modules: new Set(), objects: new Set() };
    this.scheduled = false;
    filter.addEventListener('input', () => this.applyFilter());
    problemsOnly.addEventListener('change', () => this.applyFilter());
  }

  setGeometry(geometry) {
    for (const kind of Object.keys(this.rows)) {
      const body = this.tables[kind].tBodies[0];
      const rows = new Map();
      const records = [...(geometry[kind] || [])].sort((a, b) => a.pos - b.pos);
      for (const record of records) rows.set(record.pos, this.row(record));
      body.replaceChildren(...[...rows.values()].map((r) => r.element));
      this.rows[kind] = rows;
      this.dirty[kind] = new Set(rows.keys());
    }
    this.flush();
  }

  row(record) {
    const element = document.createElement('tr');
    const cells = {};
    const code = document.createElement('td');
    code.className = 'code';
    code.textContent = String(record.code);
    const name = document.createElement('td');
    name.textContent = record.name;
    element.append(code, name);
    for (const flag of FLAGS) {
      cells[flag] = document.createElement('td');
      cells[flag].className = 'flag';
      element.append(cells[flag]);
    }
    const lowerName = String(record.name).toLocaleLowerCase('ru');
    return { element, cells, code: String(record.code), name: lowerName, problem: false };
  }

  // Changed positions by kind, as RecordStates gives them; drawn once per frame however many
  // messages came.
  update(changed) {
    for (const kind of Object.keys(this.dirty)) {
      for (const pos of changed[kind] || []) this.dirty[kind].add(pos);
    }
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => this.flush());
  }

  refreshAll() {
    this.update({ modules: [...this.rows.modules.keys()], objects: [...this.rows.objects.keys()] });
  }

  flush() {
    this.scheduled = false;
    const query = this.query();
    for (const kind of Object.keys(this.dirty)) {
      for (const pos of this.dirty[kind]) {
        const row = this.rows[kind].get(pos);
        if (!row) continue;
        const flags = this.states.get(kind, pos);
        for (const flag of FLAGS) {
          row.cells[flag].textContent = flags[flag] ? 'да' : '';
          row.cells[flag].classList.toggle(flag, flags[flag]);
        }
        row.problem = flags.error || flags.warning;
        this.show(row, query);
      }
      this.dirty[kind].clear();
    }
  }

  query() {
    return {
      text: this.filter.value.trim().toLocaleLowerCase('ru'),
      problems: this.problemsOnly.checked,
    };
  }

  applyFilter() {
    const query = this.query();
    for (const rows of Object.values(this.rows)) {
      for (const row of rows.values()) this.show(row, query);
    }
  }

  show(row, query) {
    const text = query.text;
    const matches = !text || row.code.startsWith(text) || row.name.includes(text);
    row.element.hidden = !matches || (query.problems && !row.problem);
  }
}
