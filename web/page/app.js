// The page's start: the live connection's messages go to the plan, the log, the lists and the
// console; the header shows the connection, the line, the caption and the frame rates.

import { loadAssets } from './assets.js';
import { Console } from './console.js';
import { HistoryView } from './history.js';
import { Live } from './live.js';
import { RecordLists } from './lists.js';
import { LogPane } from './log.js';
import { PopupMenu } from './menu.js';
import { PlanPainter } from './plan.js';
import { RecordStates } from './state.js';
import { Tabs } from './tabs.js';
import { PlanView } from './view.js';

const $ = (id) => document.getElementById(id);

const LINE_STATES = { open: 'открыт', closed: 'закрыт', reconnecting: 'переподключение' };
const LINK_STATES = { connecting: 'подключение…', open: 'на связи', down: 'нет связи' };

const states = new RecordStates();
const painter = new PlanPainter($('plan'), (kind, pos) => states.get(kind, pos));
const menu = new PopupMenu($('menu'));
const log = new LogPane($('log'));
const tables = { modules: $('modules'), objects: $('objects') };
const lists = new RecordLists(tables, $('filter'), $('problems'), states);
const live = new Live({ onMessage, onStatus, onSessionGone });
const handConsole = new Console($('console'), live);
const view = new PlanView($('planView'), $('plan'), openMenu);
const history = new HistoryView(
  {
    panel: $('historyPanel'),
    record: $('historyRecord'),
    ranges: [...$('historyPanel').querySelectorAll('button[data-days]')],
    zoomIn: $('historyZoomIn'),
    zoomOut: $('historyZoomOut'),
    charts: $('historyCharts'),
    recordCanvas: $('historyRecordCanvas'),
    problemsCanvas: $('historyProblemsCanvas'),
    framesCanvas: $('historyFramesCanvas'),
    range: $('historyRange'),
    tip: $('historyTip'),
    notice: $('historyNotice'),
  },
  onSessionGone,
);
new Tabs($('tabs'), (panel) => {
  if (panel.id === 'logPanel') log.shown();
  // The history wants room: the panels widen while it is shown, and the plan keeps the rest.
  const historyShown = panel.id === 'historyPanel';
  document.body.classList.toggle('historyShown', historyShown);
  window.dispatchEvent(new Event('resize'));
  if (historyShown) history.show();
  else history.hide();
});

let operator = false;
let version = null; // the plan's version the station has now
let assets = null; // what the page has loaded
let loading = false;
let noticeTimer = 0;

function onSessionGone() {
  location.assign('/login');
}

function setRole(role) {
  operator = role === 'operator';
  document.body.dataset.role = role;
  handConsole.setOperator(operator);
}

function notice(text) {
  const element = $('notice');
  element.textContent = text;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => {
    element.textContent = '';
  }, 6000);
}

function drawable() {
  return assets !== null && assets.version === version;
}

// Fetches the plan's pieces until the newest version is in, then draws it with the newest states.
async function ensureAssets() {
  if (loading || drawable()) return;
  loading = true;
  try {
    while (!drawable()) {
      const loaded = await loadAssets(version, onSessionGone);
      assets = loaded;
      painter.setAssets(loaded);
      view.setPlanSize(loaded.geometry.width, loaded.geometry.height);
      lists.setGeometry(loaded.geometry);
    }
    painter.redraw();
    if (!painter.ready) notice('Картинка плана не прочитана станцией');
  } catch (error) {
    notice(`План не загружен: ${error.message}`);
    setTimeout(() => {
      if (live.isOpen) ensureAssets();
    }, 3000);
  } finally {
    loading = false;
  }
}

function showLine(line) {
  const element = $('line');
  const state = (line && line.state) || 'closed';
  const word = LINE_STATES[state] || state;
  element.textContent = line && line.name ? `${line.name}: ${word}` : `линия: ${word}`;
  element.className = state;
}

function showCaption(text) {
  $('caption').textContent = text || '';
  document.title = text ? `Квортель — ${text}` : 'Квортель';
}

function showFps(fps) {
  if (!fps) return;
  $('fps').textContent = `кадры/с: приём ${fps.in}, передача ${fps.out}`;
}

function onStatus(status) {
  const element = $('link');
  element.textContent = LINK_STATES[status];
  element.className = status;
  if (status !== 'open') menu.close();
}

const handlers = {
  hello(m) {
    setRole(m.role);
    if (m.user !== undefined) $('user').textContent = m.user;
  },
  snapshot(m) {
    version = m.version;
    painter.phase = m.phase ?? 0;
    states.replace(m);
    lists.refreshAll();
    log.replace(m.log);
    showLine(m.line);
    showCaption(m.caption);
    showFps(m.fps);
    handConsole.refresh();
    if (drawable()) painter.redraw();
    else ensureAssets();
  },
  states(m) {
    const changed = states.merge(m);
    if (drawable()) {
      for (const pos of changed.modules) painter.drawModuleMarkers(pos);
      for (const pos of changed.objects) painter.drawObjectMarkers(pos);
    }
    lists.update(changed);
  },
  tick(m) {
    if (drawable()) painter.blinkPass(m.phase);
    else painter.phase = m.phase;
    showFps(m.fps);
  },
  log(m) {
    log.append(m.lines || [], m.dropped || 0);
  },
  line(m) {
    showLine(m);
  },
  caption(m) {
    showCaption(m.text);
  },
  reload(m) {
    version = m.version;
    ensureAssets();
  },
};

function onMessage(message) {
  const handler = handlers[message.t];
  if (handler) handler(message);
}

async function openMenu(x, y, clientX, clientY) {
  if (menu.closedByPress) return;
  try {
    const reply = await live.request('menu', { x, y });
    menu.show(reply.entries || [], clientX, clientY, operator, (tag) => run(x, y, tag));
  } catch (error) {
    notice(error.message);
  }
}

async function run(x, y, tag) {
  try {
    await live.request('run', { x, y, tag });
  } catch (error) {
    notice(error.message);
  }
}

$('zoomOne').addEventListener('click', () => view.oneToOne());
$('zoomFit').addEventListener('click', () => view.fitWidth());

setRole(document.body.dataset.role);
live.connect();
