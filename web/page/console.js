// The hand console: an address and a text; the frame's checksum follows the typing, "Отправить"
// puts the frame on the line (operators only) and shows it as sent, or why not.

const DEBOUNCE = 250;

function hex(text) {
  return String(text)
    .replace(/[^0-9a-fA-F]/g, '')
    .replace(/(..)(?=.)/g, '$1 ')
    .toUpperCase();
}

export class Console {
  constructor(form, live) {
    this.form = form;
    this.live = live;
    this.address = form.querySelector('#address');
    this.text = form.querySelector('#text');
    this.checksum = form.querySelector('#checksum');
    this.send = form.querySelector('#send');
    this.viewerNote = form.querySelector('#viewerNote');
    this.sent = form.querySelector('#sent');
    this.timer = 0;
    this.asked = 0; // the newest checksum request; older answers are stale
    this.operator = false;
    this.address.addEventListener('input', () => this.typed());
    this.text.addEventListener('input', () => this.typed());
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      this.submit();
    });
  }

  setOperator(operator) {
    this.operator = operator;
    this.send.disabled = !operator;
    this.viewerNote.hidden = operator;
  }

  // 0..255, or null.
  addressValue() {
    const raw = this.address.value.trim();
    if (!/^\d{1,3}$/.test(raw)) return null;
    const value = Number(raw);
    return value <= 255 ? value : null;
  }

  typed() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.askChecksum(), DEBOUNCE);
  }

  // Again after a reconnect: the number shown may be from before.
  refresh() {
    if (this.text.value || this.address.value) this.askChecksum();
  }

  async askChecksum() {
    const address = this.addressValue();
    const asked = ++this.asked;
    if (address === null) {
      this.checksum.textContent = 'ХЭШ: адрес 0..255';
      return;
    }
    try {
      const reply = await this.live.request('checksum', { address, text: this.text.value });
      if (asked === this.asked) this.checksum.textContent = `ХЭШ: ${reply.checksum}`;
    } catch (error) {
      if (asked === this.asked) this.checksum.textContent = `ХЭШ: ${error.message}`;
    }
  }

  async submit() {
    if (!this.operator) return;
    const address = this.addressValue();
    if (address === null) {
      this.show('Адрес: число от 0 до 255', true);
      return;
    }
    this.send.disabled = true;
    try {
      const reply = await this.live.request('send', { address, text: this.text.value });
      this.show(`Отправлено: ${hex(reply.frame)}`, false);
    } catch (error) {
      this.show(error.message, true);
    } finally {
      this.send.disabled = !this.operator;
    }
  }

  show(text, failed) {
    this.sent.textContent = text;
    this.sent.classList.toggle('failed', failed);
  }
}
