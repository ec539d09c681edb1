// The plan's function menu at the pointer: the station's entries, separators as lines. Escape,
// a press elsewhere or a choice closes it.

export class PopupMenu {
  constructor(element) {
    this.element = element;
    this.onChoose = null;
    // A press that closed the menu is spent: it opens no other menu.
    this.closedByPress = false;
    document.addEventListener('pointerdown', (e) => {
      this.closedByPress = !this.element.hidden && !this.element.contains(e.target);
      if (this.closedByPress) this.close();
    }, true);
    document.addEventListener('keydown', (e) => this.key(e));
    window.addEventListener('resize', () => this.close());
    window.addEventListener('blur', () => this.close());
  }

  get open() {
    return !this.element.hidden;
  }

  // entries as the station sends them; onChoose(tag) for an enabled item.
  show(entries, clientX, clientY, enabled, onChoose) {
    this.element.replaceChildren();
    this.onChoose = onChoose;
    for (const entry of entries) {
      if (entry.separator || entry.caption === '-') {
        const line = document.createElement('div');
        line.className = 'separator';
        line.setAttribute('role', 'separator');
        this.element.append(line);
        continue;
      }
      const item = document.createElement('button');
      item.type = 'button';
      item.setAttribute('role', 'menuitem');
      item.textContent = entry.caption;
      item.disabled = !enabled;
      item.addEventListener('click', () => {
        const choose = this.onChoose;
        this.close();
        if (choose) choose(entry.tag);
      });
      this.element.append(item);
    }
    if (!this.element.childElementCount) return;
    this.element.hidden = false;
    // At the pointer, moved in where it would leave the window.
    const width = this.element.offsetWidth;
    const height = this.element.offsetHeight;
    const left = Math.max(0, Math.min(clientX, window.innerWidth - width));
    const top = Math.max(0, Math.min(clientY, window.innerHeight - height));
    this.element.style.left = `${left}px`;
    this.element.style.top = `${top}px`;
    const first = this.items().find((item) => !item.disabled);
    if (first) first.focus();
  }

  close() {
    if (this.element.hidden) return;
    this.element.hidden = true;
    this.element.replaceChildren();
    this.onChoose = null;
  }

  items() {
    return [...this.element.querySelectorAll('button')];
  }

  key(e) {
    if (this.element.hidden) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      this.close();
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = this.items().filter((item) => !item.disabled);
    if (!items.length) return;
    const at = items.indexOf(document.activeElement);
    const step = e.key === 'ArrowDown' ? 1 : -1;
    items[(at + step + items.length) % items.length].focus();
  }
}
