// The live connection to the station: one WebSocket, opened again whenever it closes (a tablet
// that slept, lost Wi-Fi, a restarted program), with requests answered by id.

const FIRST_RETRY = 500;
const LAST_RETRY = 5000;
const REQUEST_TIMEOUT = 15000;
// A socket that heard nothing for this long while the page slept is taken for dead: the station
// sends a tick every second.
const SILENT = 10000;

export class Live {
  // onMessage(message) for everything but replies; onStatus('connecting' | 'open' | 'down');
  // onSessionGone() when the station no longer knows this page's session.
  constructor({ onMessage, onStatus, onSessionGone }) {
    this.onMessage = onMessage;
    this.onStatus = onStatus;
    this.onSessionGone = onSessionGone;
    this.socket = null;
    this.greeted = false;
    this.retry = FIRST_RETRY;
    this.timer = 0;
    this.lastHeard = 0;
    this.nextId = 1;
    this.pending = new Map();
    const wake = () => this.wake();
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') wake();
    });
    window.addEventListener('online', wake);
    window.addEventListener('pageshow', wake);
  }

  url() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    return `${scheme}//${location.host}/live`;
  }

  get isOpen() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
  }

  connect() {
    clearTimeout(this.timer);
    this.timer = 0;
    if (this.socket) return;
    this.onStatus('connecting');
    let socket;
    try {
      socket = new WebSocket(this.url());
    } catch {
      this.lost();
      return;
    }
    this.socket = socket;
    this.greeted = false;
    socket.addEventListener('message', (e) => {
      if (this.socket !== socket) return;
      this.lastHeard = Date.now();
      let message;
      try {
        message = JSON.parse(e.data);
      } catch {
        return;
      }
      if (message.t === 'hello') {
        this.greeted = true;
        this.retry = FIRST_RETRY;
        this.onStatus('open');
      }
      if (message.t === 'reply') {
        this.answer(message);
        return;
      }
      this.onMessage(message);
    });
    socket.addEventListener('close', () => {
      if (this.socket === socket) this.lost();
    });
  }

  lost() {
    const greeted = this.greeted;
    this.socket = null;
    this.greeted = false;
    this.failPending('нет связи');
    this.onStatus('down');
    // Refused before any greeting: perhaps the session has ended.
    if (!greeted) this.checkSession();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.connect(), this.retry);
    this.retry = Math.min(this.retry * 2, LAST_RETRY);
  }

  // Back in view or back on the network: no waiting for the next retry; a socket that went
  // silent meanwhile is replaced.
  wake() {
    if (this.isOpen && Date.now() - this.lastHeard > SILENT) {
      const dead = this.socket;
      this.socket = null;
      dead.close();
      this.failPending('нет связи');
    }
    if (!this.socket) {
      this.retry = FIRST_RETRY;
      this.connect();
    }
  }

  async checkSession() {
    try {
      const answer = await fetch('/plan.json', { cache: 'no-store', credentials: 'same-origin' });
      if (answer.status === 401) this.onSessionGone();
    } catch {
      // the station is away; the next retry asks again
    }
  }

  // Resolves with the reply, or rejects with an error text.
  request(op, fields) {
    if (!this.isOpen) return Promise.reject(new Error('нет связи'));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error('нет ответа'));
      }, REQUEST_TIMEOUT);
      this.pending.set(id, { resolve, reject, timer });
      this.socket.send(JSON.stringify({ ...fields, op, id }));
    });
  }

  answer(reply) {
    const waiting = this.pending.get(reply.id);
    if (!waiting) return;
    this.pending.delete(reply.id);
    clearTimeout(waiting.timer);
    if (reply.error !== undefined) waiting.reject(new Error(reply.error));
    else waiting.resolve(reply);
  }

  failPending(text) {
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.reject(new Error(text));
    }
    this.pending.clear();
  }
}
