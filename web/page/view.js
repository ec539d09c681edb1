// Zoom and pan of the plan canvas by a CSS transform, so that the canvas keeps one pixel per plan
// pixel underneath: the wheel zooms around the pointer, a drag pans, two pointers pinch. A press
// that did not move is a click at a plan pixel.

const DRAG_THRESHOLD = 5; // pixels of movement before a press counts as a drag
const MAX_SCALE = 8;
const NARROW = '(max-width: 800px)';

export class PlanView {
  // onClick(planX, planY, clientX, clientY)
  constructor(viewport, canvas, onClick) {
    this.viewport = viewport;
    this.canvas = canvas;
    this.onClick = onClick;
    this.width = 0;
    this.height = 0;
    this.scale = 1;
    this.tx = 0;
    this.ty = 0;
    this.touched = false; // the user zoomed or panned: a resize keeps their view
    this.pointers = new Map();
    this.press = null;
    this.pinch = null;
    this.narrow = window.matchMedia(NARROW);

    viewport.addEventListener('pointerdown', (e) => this.down(e));
    viewport.addEventListener('pointermove', (e) => this.move(e));
    viewport.addEventListener('pointerup', (e) => this.up(e, true));
    viewport.addEventListener('pointercancel', (e) => this.up(e, false));
    viewport.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    window.addEventListener('resize', () => this.resized());
  }

  setPlanSize(width, height) {
    const changed = width !== this.width || height !== this.height;
    this.width = width;
    this.height = height;
    if (changed || !this.touched) this.start();
  }

  // A phone sees the whole width; a wide screen sees the plan 1:1.
  start() {
    this.touched = false;
    this.fitViewportHeight();
    if (this.narrow.matches) this.fitWidth(false);
    else this.oneToOne(false);
  }

  // On a narrow screen the plan's box is as tall as the plan at the width's scale, so that the
  // panels follow right below it.
  fitViewportHeight() {
    if (this.narrow.matches && this.width > 0) {
      const box = this.viewport.clientWidth;
      const tall = Math.round((this.height * box) / this.width);
      this.viewport.style.height = `${Math.min(tall, Math.round(window.innerHeight * 0.75))}px`;
    } else {
      this.viewport.style.height = '';
    }
  }

  oneToOne(byUser = true) {
    if (byUser) this.touched = true;
    const box = this.box();
    this.scale = 1;
    this.tx = Math.max(0, Math.floor((box.width - this.width) / 2));
    this.ty = Math.max(0, Math.floor((box.height - this.height) / 2));
    this.apply();
  }

  fitWidth(byUser = true) {
    if (byUser) this.touched = true;
    if (this.width <= 0) return;
    const box = this.box();
    this.scale = box.width / this.width;
    this.tx = 0;
    this.ty = Math.max(0, (box.height - this.height * this.scale) / 2);
    this.apply();
  }

  resized() {
    if (!this.touched) {
      this.start();
    } else {
      this.fitViewportHeight();
      this.apply();
    }
  }

  box() {
    return { width: this.viewport.clientWidth, height: this.viewport.clientHeight };
  }

  minScale() {
    const box = this.box();
    if (this.width <= 0 || this.height <= 0) return 0.1;
    return Math.min(1, box.width / this.width, box.height / this.height) / 2;
  }

  // Keeps at least a strip of the plan in sight, and at scale 1 puts every canvas pixel on a
  // whole screen pixel: a canvas between pixels would be resampled.
  apply() {
    const box = this.box();
    const keep = 40;
    const w = this.width * this.scale;
    const h = this.height * this.scale;
    this.tx = Math.min(Math.max(this.tx, keep - w), box.width - keep);
    this.ty = Math.min(Math.max(this.ty, keep - h), box.height - keep);
    if (this.scale === 1) {
      const origin = this.viewport.getBoundingClientRect();
      const left = origin.left + this.viewport.clientLeft;
      const top = origin.top + this.viewport.clientTop;
      this.tx = Math.round(left + this.tx) - left;
      this.ty = Math.round(top + this.ty) - top;
    }
    this.canvas.style.transform = `translate(${this.tx}px, ${this.ty}px) scale(${this.scale})`;
    this.canvas.classList.toggle('crisp', this.scale * window.devicePixelRatio >= 1);
  }

  zoomAt(clientX, clientY, scale) {
    const s = Math.min(MAX_SCALE, Math.max(this.minScale(), scale));
    const r = this.viewport.getBoundingClientRect();
    const px = clientX - r.left - this.viewport.clientLeft;
    const py = clientY - r.top - this.viewport.clientTop;
    this.tx = px - ((px - this.tx) * s) / this.scale;
    this.ty = py - ((py - this.ty) * s) / this.scale;
    // Near 1:1 it snaps to it, so that the wheel finds the exact picture again.
    this.scale = Math.abs(s - 1) < 0.02 ? 1 : s;
    this.touched = true;
    this.apply();
  }

  wheel(e) {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
    const factor = Math.exp((-e.deltaY * lines) / 500);
    this.zoomAt(e.clientX, e.clientY, this.scale * factor);
  }

  down(e) {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    this.viewport.setPointerCapture(e.pointerId);
    this.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (this.pointers.size === 1) {
      this.press = { x: e.clientX, y: e.clientY, tx: this.tx, ty: this.ty, moved: false };
    } else if (this.pointers.size === 2) {
      this.startPinch();
    }
  }

  startPinch() {
    const [a, b] = [...this.pointers.values()];
    const r = this.viewport.getBoundingClientRect();
    const mx = (a.x + b.x) / 2 - r.left;
    const my = (a.y + b.y) / 2 - r.top;
    this.pinch = {
      distance: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)),
      scale: this.scale,
      // the plan point under the fingers' middle stays under it
      px: (mx - this.tx) / this.scale,
      py: (my - this.ty) / this.scale,
    };
    if (this.press) this.press.moved = true;
  }

  move(e) {
    const pointer = this.pointers.get(e.pointerId);
    if (!pointer) return;
    pointer.x = e.clientX;
    pointer.y = e.clientY;
    if (this.pointers.size >= 2 && this.pinch) {
      const [a, b] = [...this.pointers.values()];
      const r = this.viewport.getBoundingClientRect();
      const mx = (a.x + b.x) / 2 - r.left;
      const my = (a.y + b.y) / 2 - r.top;
      const distance = Math.max(1, Math.hypot(a.x - b.x, a.y - b.y));
      const wanted = (this.pinch.scale * distance) / this.pinch.distance;
      const s = Math.min(MAX_SCALE, Math.max(this.minScale(), wanted));
      this.scale = s;
      this.tx = mx - this.pinch.px * s;
      this.ty = my - this.pinch.py * s;
      this.touched = true;
      this.apply();
      return;
    }
    const press = this.press;
    if (!press) return;
    const dx = e.clientX - press.x;
    const dy = e.clientY - press.y;
    if (!press.moved && Math.hypot(dx, dy) < DRAG_THRESHOLD) return;
    press.moved = true;
    this.viewport.classList.add('dragging');
    this.tx = press.tx + dx;
    this.ty = press.ty + dy;
    this.touched = true;
    this.apply();
  }

  up(e, finished) {
    if (!this.pointers.has(e.pointerId)) return;
    this.pointers.delete(e.pointerId);
    if (this.pointers.size === 1) {
      // the other finger goes on panning from where it is
      const [rest] = [...this.pointers.values()];
      this.pinch = null;
      this.press = { x: rest.x, y: rest.y, tx: this.tx, ty: this.ty, moved: true };
      return;
    }
    if (this.pointers.size > 0) return;
    const press = this.press;
    this.press = null;
    this.pinch = null;
    this.viewport.classList.remove('dragging');
    if (!finished || !press || press.moved) return;
    const point = this.planPoint(e.clientX, e.clientY);
    if (point) this.onClick(point.x, point.y, e.clientX, e.clientY);
  }

  // The plan pixel under a point of the window, or null off the plan.
  planPoint(clientX, clientY) {
    const r = this.canvas.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return null;
    const x = Math.floor(((clientX - r.left) * this.width) / r.width);
    const y = Math.floor(((clientY - r.top) * this.height) / r.height);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return null;
    return { x, y };
  }
}
