// The plan canvas: plan.png with the live markers over it, painted step for step as the desktop's
// StatusMarkers paints its surface, so that both show the same pixels. Pieces come from
// sprites.png at the places plan.json gives; frames and warning squares are filled rectangles.

const LIME = '#00ff00';
const BLUE = '#0000ff';
const RED = '#ff0000';

// Records by position, in position order, as the desktop walks its tables.
function byPosition(records) {
  const map = new Map();
  for (const record of [...records].sort((a, b) => a.pos - b.pos)) map.set(record.pos, record);
  return map;
}

export class PlanPainter {
  // flags(kind, pos) gives {on, error, warning} of a record; kind is 'modules' or 'objects'.
  constructor(canvas, flags) {
    this.canvas = canvas;
    this.flags = flags;
    this.ctx = null;
    this.assets = null;
    this.modules = new Map();
    this.objects = new Map();
    this.phase = 0;
  }

  get ready() {
    return this.assets !== null && this.assets.plan !== null;
  }

  setAssets(assets) {
    const { geometry } = assets;
    this.assets = assets;
    this.modules = byPosition(geometry.modules || []);
    this.objects = byPosition(geometry.objects || []);
    // A new size clears the canvas and its context's settings.
    this.canvas.width = Math.max(1, geometry.width);
    this.canvas.height = Math.max(1, geometry.height);
    this.ctx = this.canvas.getContext('2d', { alpha: false });
    this.ctx.imageSmoothingEnabled = false;
    this.ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.ctx.globalAlpha = 1;
    this.ctx.globalCompositeOperation = 'source-over';
  }

  // The plan as the station sends it in a snapshot: the static picture, then every module's and
  // every object's markers.
  redraw() {
    if (!this.ready) return;
    this.ctx.drawImage(this.assets.plan, 0, 0);
    for (const pos of this.modules.keys()) this.drawModuleMarkers(pos);
    for (const pos of this.objects.keys()) this.drawObjectMarkers(pos);
  }

  // What a tick does after the station's time scripts, with the phase the station has switched to.
  blinkPass(phase) {
    this.phase = phase;
    if (!this.ready) return;
    for (const pos of this.modules.keys()) {
      const f = this.flags('modules', pos);
      if (f.error) this.drawModuleErrorMark(pos);
      if (f.warning) this.blinkModuleWarning(pos);
    }
    for (const pos of this.objects.keys()) {
      if (this.flags('objects', pos).warning) this.blinkObjectWarning(pos);
    }
  }

  drawModuleMarkers(pos) {
    const m = this.modules.get(pos);
    if (!m || !this.ready) return;
    const f = this.flags('modules', pos);
    if (f.warning && this.phase === 1) {
      this.warningSquare(m.x, m.y, 21);
    } else {
      this.icon(m);
    }
    if (f.error) this.drawModuleErrorMark(pos);
    this.frame(m.x, m.y, 21, f.on ? LIME : BLUE);
    this.caption(m);
  }

  drawObjectMarkers(pos) {
    const o = this.objects.get(pos);
    if (!o || !this.ready) return;
    const f = this.flags('objects', pos);
    if (f.warning && this.phase === 1) {
      this.warningSquare(o.x, o.y, 21);
    } else {
      this.icon(o);
    }
    if (f.error) this.drawObjectErrorMark(pos);
    this.objectFrames(o, f.on ? LIME : RED);
    this.caption(o);
  }

  drawModuleErrorMark(pos) {
    const m = this.modules.get(pos);
    if (!m) return;
    this.frame(m.x, m.y, 21, BLUE);
    this.errorSign(m.x, m.y);
  }

  drawObjectErrorMark(pos) {
    const o = this.objects.get(pos);
    if (!o) return;
    this.frame(o.x, o.y, 21, RED);
    this.errorSign(o.x, o.y);
  }

  blinkModuleWarning(pos) {
    const m = this.modules.get(pos);
    if (!m) return;
    if (this.phase === 1) {
      this.warningSquare(m.x, m.y, 21);
    } else {
      this.icon(m);
      this.frame(m.x, m.y, 21, BLUE); // blue even when on, as the desktop does
    }
    this.caption(m);
  }

  blinkObjectWarning(pos) {
    const o = this.objects.get(pos);
    if (!o) return;
    const f = this.flags('objects', pos);
    if (this.phase === 1) {
      this.warningSquare(o.x, o.y, 20); // the icon cell only: the frames stay
    } else {
      this.icon(o);
      if (f.error) this.drawObjectErrorMark(pos);
      this.objectFrames(o, f.on ? LIME : RED);
    }
    this.caption(o);
  }

  // The outline of columns x - s .. x + s - 1 and rows y - s .. y + s - 1.
  frame(x, y, s, color) {
    const ctx = this.ctx;
    const n = 2 * s;
    ctx.fillStyle = color;
    ctx.fillRect(x - s, y - s, n, 1);
    ctx.fillRect(x - s, y + s - 1, n, 1);
    ctx.fillRect(x - s, y - s, 1, n);
    ctx.fillRect(x + s - 1, y - s, 1, n);
  }

  objectFrames(o, color) {
    this.frame(o.x, o.y, 21, color);
    this.frame(o.x, o.y, 22, color);
  }

  warningSquare(x, y, half) {
    this.ctx.fillStyle = RED;
    this.ctx.fillRect(x - half, y - half, 2 * half, 2 * half);
  }

  icon(record) {
    const { icon } = record;
    if (!icon) return;
    const { sprites } = this.assets;
    this.ctx.drawImage(sprites, icon.sx, icon.sy, 40, 40, record.x - 20, record.y - 20, 40, 40);
  }

  caption(record) {
    const c = record.caption;
    if (!c || !c.w || !c.h) return;
    const dx = c.dx ?? -8;
    const dy = c.dy ?? -6;
    const { sprites } = this.assets;
    this.ctx.drawImage(sprites, c.sx, c.sy, c.w, c.h, record.x + dx, record.y + dy, c.w, c.h);
  }

  errorSign(x, y) {
    const e = this.assets.geometry.errorSign;
    if (!e || !e.w || !e.h) return;
    this.ctx.drawImage(this.assets.sprites, e.sx, e.sy, e.w, e.h, x + e.dx, y + e.dy, e.w, e.h);
  }
}
