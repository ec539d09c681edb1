// The station's newest log lines, newest at the bottom. The pane follows new lines while it is
// scrolled to the bottom, and stays on what the reader scrolled to otherwise.

const KEEP = 500;

export class LogPane {
  constructor(element) {
    this.element = element;
    this.following = true;
    element.addEventListener('scroll', () => {
      if (element.clientHeight > 0) this.following = this.atBottom();
    });
  }

  atBottom() {
    const e = this.element;
    return e.scrollHeight - e.scrollTop - e.clientHeight < 4;
  }

  replace(lines) {
    this.element.replaceChildren();
    this.following = true;
    this.append(lines || [], 0);
  }

  append(lines, dropped) {
    const e = this.element;
    // Measured now rather than from the last scroll event, which may still be on its way.
    if (e.clientHeight > 0) this.following = this.atBottom();
    const added = document.createDocumentFragment();
    if (dropped > 0) added.append(this.line(`… пропущено строк: ${dropped}`, 'dropped'));
    for (const text of lines) added.append(this.line(text));
    e.append(added);
    const extra = e.childElementCount - KEEP;
    if (extra > 0) {
      // Lines leaving at the top would move what the reader looks at: the view moves with them.
      const before = e.scrollHeight;
      for (let i = 0; i < extra; i++) e.firstElementChild.remove();
      if (!this.following) e.scrollTop -= before - e.scrollHeight;
    }
    if (this.following) this.toEnd();
  }

  // The pane was hidden while lines came (another tab): it shows the newest again.
  shown() {
    if (this.following) this.toEnd();
  }

  toEnd() {
    this.element.scrollTop = this.element.scrollHeight;
  }

  line(text, className) {
    const div = document.createElement('div');
    if (className) div.className = className;
    div.textContent = text;
    return div;
  }
}
