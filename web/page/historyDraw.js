// The history view's drawings: a record's flags as bands, the installation's problems one row per
// record, the frames per minute; each on its canvas over the time window, with the time axis.

// The plan's own marker colours where it has them (lime frame for "on", the red error sign).
export const COLORS = { on: '#00ff00', error: '#ff0000', warning: '#ffb000' };
export const LABEL_WIDTH = 96; // the names' column left of the plot
const RIGHT = 8;
const AXIS = 18;
const BAND = 18;
const GAP = 5;
const ROW = 16;
const CHART = 96;
const TRACK = '#eceeef';
const INK = '#1b1b1b';
const FAINT = '#c5c8cc';

export const BANDS = [
  { flag: 1, name: 'Вкл.', color: COLORS.on },
  { flag: 2, name: 'Ошибка', color: COLORS.error },
  { flag: 4, name: 'Предупр.', color: COLORS.warning },
];
export const FRAME_SERIES = [
  { index: 1, name: 'приём', color: '#1565c0' },
  { index: 2, name: 'передача', color: '#6a1b9a' },
  { index: 3, name: 'ошибки', long: 'ошибки скриптов', color: '#d50000' },
];

// The canvas sized to its box at the screen's pixel density, drawn in CSS pixels.
function prepare(canvas, height) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(LABEL_WIDTH + RIGHT + 20, canvas.clientWidth);
  canvas.style.height = `${height}px`;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.font = '12px system-ui, "DejaVu Sans", sans-serif';
  ctx.textBaseline = 'middle';
  return { ctx, width, height };
}

// Where times fall on a plot `width` wide.
export function plotWidth(canvas) {
  return Math.max(1, Math.round(canvas.clientWidth) - LABEL_WIDTH - RIGHT);
}

function scale(window, width) {
  const plot = width - LABEL_WIDTH - RIGHT;
  return (t) => LABEL_WIDTH + ((t - window.since) / window.span) * plot;
}

// A piece [from, to) on the plot, at least one pixel wide and clipped to it; one still lasting
// (to: Infinity) up to now.
function fillSpan(ctx, x, width, from, to, y, h) {
  const left = Math.max(LABEL_WIDTH, x(from));
  const right = Math.min(width - RIGHT, x(Math.min(to, Date.now())));
  if (right < LABEL_WIDTH || left > width - RIGHT) return;
  const l = Math.floor(left);
  ctx.fillRect(l, y, Math.max(1, Math.round(right) - l), h);
}

function label(ctx, text, y, color = INK) {
  ctx.fillStyle = color;
  ctx.textAlign = 'left';
  let shown = text;
  while (shown.length > 1 && ctx.measureText(shown).width > LABEL_WIDTH - 8) {
    shown = shown.slice(0, -2) + '…';
  }
  ctx.fillText(shown, 2, y);
}

function axis(ctx, window, width, top, bottom) {
  const x = scale(window, width);
  ctx.textAlign = 'center';
  for (const tick of window.ticks(width - LABEL_WIDTH - RIGHT)) {
    const at = Math.round(x(tick.t)) + 0.5;
    ctx.strokeStyle = FAINT;
    ctx.beginPath();
    ctx.moveTo(at, top);
    ctx.lineTo(at, bottom);
    ctx.stroke();
    ctx.fillStyle = '#555';
    // A label at either end is moved inside rather than cut.
    const half = ctx.measureText(tick.label).width / 2;
    ctx.fillText(tick.label, Math.min(Math.max(at, LABEL_WIDTH + half), width - half - 1), bottom + AXIS / 2);
  }
}

// Band row of each flag, top to bottom; for hit tests.
export function bandAt(y) {
  const i = Math.floor(y / (BAND + GAP));
  return i >= 0 && i < BANDS.length && y - i * (BAND + GAP) < BAND ? BANDS[i] : null;
}

export function drawRecord(canvas, window, spans) {
  const height = BANDS.length * (BAND + GAP) + AXIS;
  const { ctx, width } = prepare(canvas, height);
  const x = scale(window, width);
  const bottom = BANDS.length * (BAND + GAP) - GAP;
  axis(ctx, window, width, 0, bottom);
  BANDS.forEach((band, i) => {
    const y = i * (BAND + GAP);
    ctx.fillStyle = TRACK;
    ctx.fillRect(LABEL_WIDTH, y, width - LABEL_WIDTH - RIGHT, BAND);
    label(ctx, band.name, y + BAND / 2);
    ctx.fillStyle = band.color;
    for (const [from, to, flags] of spans) {
      if (flags & band.flag) fillSpan(ctx, x, width, from, to, y, BAND);
    }
  });
}

export function problemRowAt(y, count) {
  const i = Math.floor(y / ROW);
  return i >= 0 && i < count ? i : -1;
}

export function drawProblems(canvas, window, rows) {
  const count = Math.max(rows.length, 1);
  const height = count * ROW + AXIS;
  const { ctx, width } = prepare(canvas, height);
  const x = scale(window, width);
  axis(ctx, window, width, 0, count * ROW);
  if (rows.length === 0) {
    ctx.fillStyle = '#555';
    ctx.textAlign = 'left';
    ctx.fillText('Ни ошибок, ни предупреждений', LABEL_WIDTH + 6, ROW / 2);
    return;
  }
  rows.forEach((row, i) => {
    const y = i * ROW;
    ctx.fillStyle = i % 2 ? '#f6f7f8' : TRACK;
    ctx.fillRect(LABEL_WIDTH, y + 1, width - LABEL_WIDTH - RIGHT, ROW - 2);
    label(ctx, `${row.record} ${row.name}`, y + ROW / 2);
    // Warnings first, errors over them: an error is the worse news.
    for (const flag of [4, 2]) {
      ctx.fillStyle = flag === 2 ? COLORS.error : COLORS.warning;
      for (const [from, to, f] of row.spans) {
        if (f === flag) fillSpan(ctx, x, width, from, to, y + 2, ROW - 4);
      }
    }
  });
}

// Per minute in each bucket: the station sums the minutes of a bucket.
export function perMinute(value, bucketMs) {
  return value / Math.max(1, bucketMs / 60000);
}

export function drawFrames(canvas, window, traffic) {
  const height = CHART + AXIS;
  const { ctx, width } = prepare(canvas, height);
  const x = scale(window, width);
  axis(ctx, window, width, 0, CHART);
  const buckets = traffic ? traffic.buckets : [];
  const bucketMs = traffic ? traffic.bucket : 60000;
  let top = 1;
  for (const b of buckets) top = Math.max(top, perMinute(b[1], bucketMs), perMinute(b[2], bucketMs));
  const y = (v) => CHART - 2 - (v / top) * (CHART - 14);
  ctx.fillStyle = TRACK;
  ctx.fillRect(LABEL_WIDTH, 0, width - LABEL_WIDTH - RIGHT, CHART);
  FRAME_SERIES.forEach((series, i) => label(ctx, series.name, 10 + i * 16, series.color));
  ctx.fillStyle = '#555';
  ctx.textAlign = 'right';
  ctx.fillText(`${Math.round(top)}/мин`, width - RIGHT - 2, 8);
  if (buckets.length === 0) {
    ctx.textAlign = 'left';
    ctx.fillText('Ни одного кадра за это время', LABEL_WIDTH + 6, CHART / 2);
  }
  for (const series of FRAME_SERIES) {
    ctx.fillStyle = series.color;
    for (const b of buckets) {
      const value = perMinute(b[series.index], bucketMs);
      if (value <= 0) continue;
      const left = Math.max(LABEL_WIDTH, x(b[0]));
      const right = Math.min(width - RIGHT, x(b[0] + bucketMs));
      if (right <= LABEL_WIDTH || left >= width - RIGHT) continue;
      const w = Math.max(1, right - left);
      if (series.index === 3) {
        // Script errors: a red mark at the foot, whatever their number.
        ctx.fillRect(left, CHART - 6, Math.max(2, w), 6);
      } else {
        const top2 = y(value);
        ctx.globalAlpha = series.index === 1 ? 0.55 : 1;
        if (series.index === 1) ctx.fillRect(left, top2, w, CHART - top2);
        else ctx.fillRect(left, top2 - 1, w, 2);
        ctx.globalAlpha = 1;
      }
    }
  }
}

export function bucketAt(traffic, t) {
  if (!traffic) return null;
  return traffic.buckets.find((b) => t >= b[0] && t < b[0] + traffic.bucket) || null;
}

