// The history view's time window: what part of the past the charts show, zoomed and panned, and
// the local times written on them.

export const SECOND = 1000;
export const MINUTE = 60 * SECOND;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;
const MIN_SPAN = 10 * SECOND; // the history keeps milliseconds: seconds are worth a look
const MAX_SPAN = 120 * DAY; // the station answers up to 400 days; beyond 120 nothing is legible

const pad = (n, width = 2) => String(n).padStart(width, '0');

// "18.12.2026 10:05:03.120"
export function formatTime(ms) {
  const d = new Date(ms);
  return (
    `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`
  );
}

// "18.12 10:05", or "18.12 10:05:03"
export function formatShort(ms, withSeconds = false) {
  const d = new Date(ms);
  const text = `${pad(d.getDate())}.${pad(d.getMonth() + 1)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return withSeconds ? `${text}:${pad(d.getSeconds())}` : text;
}

export class TimeWindow {
  constructor(now) {
    this.showLast(DAY, now);
  }

  get span() {
    return this.until - this.since;
  }

  // The last `span` up to now; the window then moves on with time.
  showLast(span, now) {
    this.until = now;
    this.since = now - span;
    this.following = true;
  }

  // Moves a following window on to now.
  follow(now) {
    if (!this.following) return;
    const span = this.span;
    this.until = now;
    this.since = now - span;
  }

  // Zooms around the point at `fraction` of the width (0 left, 1 right): factor < 1 closer.
  zoomAt(fraction, factor, now) {
    this.follow(now); // a following window is up to a refresh behind: catch up first
    const span = Math.min(MAX_SPAN, Math.max(MIN_SPAN, this.span * factor));
    const at = this.since + fraction * this.span;
    this.since = at - fraction * span;
    this.until = this.since + span;
    this.keep(now);
  }

  // Moves by a part of the width: positive to the past (as a drag to the right does).
  pan(fraction, now) {
    this.follow(now);
    const shift = fraction * this.span;
    this.since -= shift;
    this.until -= shift;
    this.keep(now);
  }

  // Never into the future beyond a twentieth of the width, never before 1970; the window follows
  // time when it ends at now.
  keep(now) {
    const span = this.span;
    if (this.until > now + span / 20) {
      this.until = now + span / 20;
      this.since = this.until - span;
    }
    if (this.since < 0) {
      this.since = 0;
      this.until = span;
    }
    this.following = this.until >= now - span / 200;
  }

  // Ticks at least `minPixels` apart for a plot `pixels` wide, on whole local hours or days.
  ticks(pixels, minPixels = 70) {
    const steps = [SECOND, 5 * SECOND, 10 * SECOND, 30 * SECOND, MINUTE, 5 * MINUTE, 10 * MINUTE, 30 * MINUTE, HOUR, 3 * HOUR, 6 * HOUR,
      12 * HOUR, DAY, 2 * DAY, 7 * DAY, 14 * DAY];
    const wanted = (this.span * minPixels) / Math.max(pixels, 1);
    const step = steps.find((s) => s >= wanted) || 28 * DAY;
    const start = new Date(this.since);
    start.setHours(0, 0, 0, 0);
    const ticks = [];
    if (step < DAY) {
      for (let t = start.getTime(); t < this.until; t += step) {
        if (t >= this.since) ticks.push({ t, label: tickLabel(t, true, step < MINUTE) });
      }
    } else {
      const days = Math.round(step / DAY);
      for (const d = start; d.getTime() < this.until; d.setDate(d.getDate() + days)) {
        if (d.getTime() >= this.since) ticks.push({ t: d.getTime(), label: tickLabel(d, false) });
      }
    }
    return ticks;
  }
}

function tickLabel(t, withTime, withSeconds = false) {
  const d = new Date(t);
  const day = `${pad(d.getDate())}.${pad(d.getMonth() + 1)}`;
  const midnight = d.getHours() === 0 && d.getMinutes() === 0 && d.getSeconds() === 0;
  if (!withTime || midnight) return day;
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return withSeconds ? `${time}:${pad(d.getSeconds())}` : time;
}
