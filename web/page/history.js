// The history view: for a chosen record its on, error and warning over time; for the whole
// installation which records had problems when; the frames per minute. One time window for all
// three, zoomed by the wheel, a pinch or the buttons and moved by a drag; the station answers for
// the window at the canvas's width, asked again a moment after the window stops moving.

import {
  FRAME_SERIES,
  bandAt,
  bucketAt,
  drawFrames,
  drawProblems,
  drawRecord,
  perMinute,
  plotWidth,
  problemRowAt,
  LABEL_WIDTH,
} from './historyDraw.js';
import { DAY, TimeWindow, formatShort, formatTime } from './historyTime.js';

const QUERY_DELAY = 200; // ms after the last zoom or drag
const FOLLOW_EVERY = 5000; // ms between questions while the window ends now
const DRAG_THRESHOLD = 4;

const FLAG_NAMES = { 1: 'вкл.', 2: 'ошибка', 4: 'предупреждение' };

// What lasted up to the end of an answer reaching the station's now (within the minute a clock
// may differ by) lasts on: drawn up to the page's now until the next answer.
function lasting(answer, spans) {
  if (answer.until < answer.now - 60000) return spans;
  const edge = Math.min(answer.now, answer.until);
  return spans.map((s) => (s[1] >= edge ? [s[0], Infinity, s[2]] : s));
}

function flagText(flags) {
  const names = [1, 2, 4].filter((f) => flags & f).map((f) => FLAG_NAMES[f]);
  return names.length ? names.join(', ') : 'ничего';
}

export class HistoryView {
  // elements: panel, record (select), ranges (buttons with data-days), zoomIn, zoomOut, charts
  // (the box of the canvases), recordCanvas, problemsCanvas, framesCanvas, range (text), tip,
  // notice.
  constructor(elements, onSessionGone) {
    this.e = elements;
    this.onSessionGone = onSessionGone;
    this.window = new TimeWindow(Date.now());
    this.shown = false;
    this.records = [];
    this.timeline = [];
    this.problems = [];
    this.traffic = null;
    this.timer = 0;
    this.followTimer = 0;
    this.abort = null;
    this.pointers = new Map();
    this.drag = null;
    this.pinch = null;

    for (const button of elements.ranges) {
      button.addEventListener('click', () => {
        this.window.showLast(Number(button.dataset.days) * DAY, Date.now());
        this.loadRecords();
        this.changed(true);
      });
    }
    // A window that ends now keeps ending now: the buttons zoom around its right edge then.
    const edge = () => (this.window.following ? 1 : 0.5);
    elements.zoomIn.addEventListener('click', () => this.zoom(edge(), 0.5));
    elements.zoomOut.addEventListener('click', () => this.zoom(edge(), 2));
    elements.record.addEventListener('change', () => {
      this.timeline = [];
      this.changed(true);
    });
    const charts = elements.charts;
    charts.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    charts.addEventListener('pointerdown', (e) => this.down(e));
    charts.addEventListener('pointermove', (e) => this.move(e));
    charts.addEventListener('pointerup', (e) => this.up(e));
    charts.addEventListener('pointercancel', (e) => this.up(e));
    charts.addEventListener('pointerleave', () => this.hideTip());
    window.addEventListener('resize', () => {
      if (this.shown) this.changed(false);
    });
  }

  show() {
    this.shown = true;
    this.window.follow(Date.now());
    this.loadRecords();
    this.changed(true);
    clearInterval(this.followTimer);
    this.followTimer = setInterval(() => {
      if (!this.shown || !this.window.following || this.drag || this.pinch) return;
      this.loadRecords(); // records seen for the first time since
      this.window.follow(Date.now());
      this.changed(true);
    }, FOLLOW_EVERY);
  }

  hide() {
    this.shown = false;
    clearInterval(this.followTimer);
    this.hideTip();
  }

  // `signal` ends a question that a newer window made useless.
  async get(path, signal = undefined) {
    const answer = await fetch(path, { credentials: 'same-origin', signal });
    if (answer.status === 401) {
      this.onSessionGone();
      throw new Error('нет сеанса');
    }
    const body = await answer.json().catch(() => ({}));
    if (!answer.ok) throw new Error(body.error || `${answer.status}`);
    return body;
  }

  async loadRecords() {
    try {
      const answer = await this.get('/history/records');
      this.setRecords(answer.records || []);
    } catch (error) {
      this.notice(`История: ${error.message}`);
    }
  }

  setRecords(records) {
    const select = this.e.record;
    const chosen = select.value;
    this.records = records;
    select.replaceChildren(
      ...records.map((r) => {
        const option = document.createElement('option');
        option.value = r.record;
        option.textContent = `${r.record} — ${r.name} (код ${r.code})`;
        return option;
      }),
    );
    if (records.some((r) => r.record === chosen)) select.value = chosen;
    select.disabled = records.length === 0;
    if (select.value !== chosen) {
      this.timeline = [];
      this.changed(true);
    }
  }

  // Redraws at once with what is known, and asks the station again: at once or after a pause.
  changed(now) {
    this.draw();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.query(), now ? 0 : QUERY_DELAY);
  }

  async query() {
    if (!this.shown) return;
    this.abort?.abort();
    this.abort = new AbortController();
    const signal = this.abort.signal;
    const w = this.window;
    const width = Math.min(4096, plotWidth(this.e.problemsCanvas));
    const range = `since=${Math.floor(w.since)}&until=${Math.ceil(w.until)}&width=${width}`;
    const record = this.e.record.value;
    try {
      const [timeline, problems, frames] = await Promise.all([
        record
          ? this.get(`/history/timeline?record=${encodeURIComponent(record)}&${range}`, signal)
          : null,
        this.get(`/history/problems?${range}`, signal),
        this.get(`/history/frames?${range}`, signal),
      ]);
      this.timeline = timeline ? lasting(timeline, timeline.spans) : [];
      this.problems = problems.rows.map((r) => ({ ...r, spans: lasting(problems, r.spans) }));
      this.traffic = frames;
      this.notice('');
      this.draw();
      // For the tests: what the record's bands show, once drawn.
      this.e.recordCanvas.dataset.record = record;
      this.e.recordCanvas.dataset.spans = JSON.stringify(this.timeline);
      this.e.panel.dataset.answers = String(Number(this.e.panel.dataset.answers || 0) + 1);
    } catch (error) {
      if (error.name !== 'AbortError') this.notice(`История: ${error.message}`);
    }
  }

  draw() {
    if (!this.shown) return;
    const w = this.window;
    const seconds = w.span < 15 * 60000;
    this.e.range.textContent = `${formatShort(w.since, seconds)} — ${formatShort(w.until, seconds)}`;
    drawRecord(this.e.recordCanvas, w, this.timeline);
    drawProblems(this.e.problemsCanvas, w, this.problems);
    drawFrames(this.e.framesCanvas, w, this.traffic);
  }

  notice(text) {
    this.e.notice.textContent = text;
  }

  zoom(fraction, factor) {
    this.window.zoomAt(fraction, factor, Date.now());
    this.changed(false);
  }

  // The point under the pointer as a fraction of the plot's width.
  fraction(canvas, clientX) {
    const box = canvas.getBoundingClientRect();
    return (clientX - box.left - LABEL_WIDTH) / plotWidth(canvas);
  }

  wheel(e) {
    e.preventDefault();
    const fraction = Math.min(1, Math.max(0, this.fraction(this.e.recordCanvas, e.clientX)));
    this.zoom(fraction, Math.exp(e.deltaY * (e.deltaMode === 1 ? 0.05 : 0.0015)));
  }

  down(e) {
    if (e.button !== 0 && e.pointerType === 'mouse') return;
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    this.e.charts.setPointerCapture(e.pointerId);
    this.hideTip();
    if (this.pointers.size === 2) {
      const [a, b] = [...this.pointers.values()];
      this.drag = null;
      this.pinch = { distance: Math.abs(a.x - b.x) || 1 };
    } else if (this.pointers.size === 1) {
      this.drag = { x: e.clientX, moved: false };
    }
  }

  move(e) {
    if (!this.pointers.has(e.pointerId)) {
      if (e.pointerType === 'mouse') this.hover(e);
      return;
    }
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (this.pinch && this.pointers.size === 2) {
      const [a, b] = [...this.pointers.values()];
      const distance = Math.abs(a.x - b.x) || 1;
      const center = this.fraction(this.e.recordCanvas, (a.x + b.x) / 2);
      this.window.zoomAt(Math.min(1, Math.max(0, center)), this.pinch.distance / distance, Date.now());
      this.pinch.distance = distance;
      this.changed(false);
    } else if (this.drag) {
      const dx = e.clientX - this.drag.x;
      if (!this.drag.moved && Math.abs(dx) < DRAG_THRESHOLD) return;
      this.drag.moved = true;
      this.drag.x = e.clientX;
      this.e.charts.classList.add('dragging');
      this.window.pan(dx / plotWidth(this.e.recordCanvas), Date.now());
      this.changed(false);
    }
  }

  up(e) {
    const tap = this.drag && !this.drag.moved;
    this.pointers.delete(e.pointerId);
    if (this.pointers.size < 2) this.pinch = null;
    if (this.pointers.size === 0) {
      this.drag = null;
      this.e.charts.classList.remove('dragging');
    }
    // A tap shows what a mouse would show on hover.
    if (tap && e.type === 'pointerup') this.hover(e);
  }

  hover(e) {
    // Under a captured pointer the event's target is the box, not the canvas.
    const canvas = document.elementFromPoint(e.clientX, e.clientY);
    if (!(canvas instanceof HTMLCanvasElement)) return this.hideTip();
    const fraction = this.fraction(canvas, e.clientX);
    if (fraction < 0 || fraction > 1) return this.hideTip();
    const w = this.window;
    const t = w.since + fraction * w.span;
    const y = e.clientY - canvas.getBoundingClientRect().top;
    // Half a pixel's time on each side, so that a piece widened to one pixel can be pointed at.
    const slack = w.span / plotWidth(canvas) / 2;
    const hit = (span) => t >= span[0] - slack && t < Math.min(span[1], Date.now()) + slack;
    let text = '';
    if (canvas === this.e.recordCanvas) {
      const band = bandAt(y);
      const span = band && this.timeline.find((s) => s[2] & band.flag && hit(s));
      if (span) text = `${band.name}: ${this.spanText(span)}\n${flagText(span[2])}`;
    } else if (canvas === this.e.problemsCanvas) {
      const i = problemRowAt(y, this.problems.length);
      const row = i >= 0 ? this.problems[i] : null;
      const spans = row ? row.spans.filter(hit) : [];
      if (row && spans.length) {
        text = `${row.record} ${row.name}\n`;
        text += spans.map((s) => `${FLAG_NAMES[s[2]]}: ${this.spanText(s)}`).join('\n');
      }
    } else if (canvas === this.e.framesCanvas) {
      const b = bucketAt(this.traffic, t);
      if (b) {
        const bucket = this.traffic.bucket;
        text = `${formatShort(b[0])} — ${formatShort(b[0] + bucket)}, в минуту:\n`;
        text += FRAME_SERIES.map(
          (s) => `${s.long || s.name}: ${Math.round(perMinute(b[s.index], bucket) * 10) / 10}`,
        ).join(', ');
      }
    }
    if (!text) return this.hideTip();
    const tip = this.e.tip;
    tip.textContent = text;
    tip.hidden = false;
    const x = Math.min(e.clientX + 12, window.innerWidth - tip.offsetWidth - 4);
    tip.style.left = `${Math.max(4, x)}px`;
    tip.style.top = `${e.clientY + 16}px`;
  }

  spanText(span) {
    const end = span[1] === Infinity ? 'сейчас' : formatTime(span[1]);
    return `с ${formatTime(span[0])} по ${end}`;
  }

  hideTip() {
    this.e.tip.hidden = true;
  }
}

