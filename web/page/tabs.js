// The panels' tabs: one panel shown at a time.

export class Tabs {
  // onShow(panel) after a panel was shown.
  constructor(list, onShow) {
    this.tabs = [...list.querySelectorAll('[role="tab"]')];
    this.onShow = onShow;
    for (const tab of this.tabs) tab.addEventListener('click', () => this.select(tab));
    list.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
      const at = this.tabs.indexOf(document.activeElement);
      if (at < 0) return;
      const count = this.tabs.length;
      const next = this.tabs[(at + (e.key === 'ArrowRight' ? 1 : -1) + count) % count];
      next.focus();
      this.select(next);
    });
  }

  select(chosen) {
    for (const tab of this.tabs) {
      const selected = tab === chosen;
      tab.setAttribute('aria-selected', String(selected));
      document.getElementById(tab.getAttribute('aria-controls')).hidden = !selected;
    }
    this.onShow(document.getElementById(chosen.getAttribute('aria-controls')));
  }
}
