"""The real program and a real browser for the web page's tests.

An installation copied from demo/ into a temporary folder, its line a pseudo-terminal that the
test reads and writes frames on, the built program serving the page on a free loopback port, and
headless Chromium driven through chromedriver on another. Everything started here is stopped here,
also when a test fails.
"""

import atexit
import ctypes
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import tty
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.expected_conditions import staleness_of
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.normpath(os.path.join(HERE, '..', '..', 'demo'))
DEMO_FILES = ['Ini.ini', 'modules.txt', 'objects.txt', 'functions.txt', 'scripts.txt', 'plan.bmp']

# Generous: a sanitizer build on a busy machine starts slowly.
START_BOUND = 60
WAIT_BOUND = 20

_running = []  # whatever is still to stop if the test process ends early


def _stop_all():
    for thing in reversed(list(_running)):
        try:
            thing.stop()
        except Exception:  # noqa: BLE001 - stopping the rest matters more
            pass


atexit.register(_stop_all)
signal.signal(signal.SIGTERM, lambda *_: (_stop_all(), os._exit(1)))


def _die_with_parent():
    """In a child before it runs: killed when the test process goes, however it goes."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def program_path():
    path = os.environ.get('KVORTEL_PROGRAM', '')
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError('the program to test: KVORTEL_PROGRAM=path/to/kvortel (or its path as '
                           'the first argument), not "%s"' % path)
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def frame(address, text, start=35):
    """A frame's bytes as the line carries them: start, address, checksum, size, text."""
    data = text.encode('cp1251') if isinstance(text, str) else bytes(text)
    checksum = (start + address + sum(data)) % 256
    return bytes([start, address, checksum, len(data) % 256]) + data


def wait_until(condition, bound=WAIT_BOUND, step=0.05):
    end = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


class Line:
    """The installation's serial line: a pseudo-terminal whose far end the program opens."""

    def __init__(self):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.name = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)
        self._buffer = bytearray()
        self._frames = []
        self._lock = threading.Lock()
        self._stopping = False
        # Read all the time: a line nobody reads fills up and holds the program's sends.
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        _running.append(self)

    def _read(self):
        while not self._stopping:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except (BlockingIOError, OSError):
                time.sleep(0.05)  # EIO while the program has the line closed
                continue
            with self._lock:
                self._buffer += data
                self._parse()

    def _parse(self):
        while True:
            start = self._buffer.find(35)
            if start < 0:
                self._buffer.clear()
                return
            del self._buffer[:start]
            if len(self._buffer) < 4 or len(self._buffer) < 4 + self._buffer[3]:
                return
            size = self._buffer[3]
            self._frames.append((self._buffer[1], bytes(self._buffer[4:4 + size])))
            del self._buffer[:4 + size]

    def is_open(self):
        """Whether the program has the line open: the master side stops reporting a hang-up."""
        poller = select.poll()
        poller.register(self.master, 0)
        events = poller.poll(0)
        return not events or not events[0][1] & select.POLLHUP

    def send(self, address, text):
        data = frame(address, text)
        while data:
            try:
                data = data[os.write(self.master, data):]
            except BlockingIOError:
                time.sleep(0.01)

    def mark(self):
        """Where the frames received so far end, for frames_since."""
        with self._lock:
            return len(self._frames)

    def frames_since(self, mark):
        with self._lock:
            return list(self._frames[mark:])

    def wait_frame(self, address, text, mark=0, bound=WAIT_BOUND):
        wanted = (address, text.encode('cp1251') if isinstance(text, str) else text)
        return wait_until(lambda: wanted in self.frames_since(mark), bound)

    def stop(self):
        if self.master < 0:
            return
        self._stopping = True
        self._reader.join()
        os.close(self.master)
        self.master = -1
        if self in _running:
            _running.remove(self)


class Installation:
    """demo/ in a temporary folder, with web users when given (name, role, password)."""

    def __init__(self, users=()):
        self.dir = tempfile.mkdtemp(prefix='kvortel-browser-')
        self.ini = os.path.join(self.dir, 'Ini.ini')
        try:
            for name in DEMO_FILES:
                shutil.copy(os.path.join(DEMO, name), self.dir)
            shutil.copytree(os.path.join(DEMO, 'Object'), os.path.join(self.dir, 'Object'))
            for name, role, password in users:
                subprocess.run([program_path(), '--add-user', name, '--role', role, '--ini',
                                self.ini], input=password + '\n', text=True, check=True,
                               cwd=self.dir, stdout=subprocess.DEVNULL, timeout=START_BOUND)
        except BaseException:
            self.remove()
            raise

    def path(self, name):
        return os.path.join(self.dir, name)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Program:
    """The built program over an installation and a line, serving the page on a port."""

    def __init__(self, installation, line, port, extra=(), headless=False):
        self.installation = installation
        self.line = line
        self.port = port
        self.url = 'http://127.0.0.1:%d' % port
        self.extra = list(extra)
        self.headless = headless
        self.process = None
        self._output = None

    def start(self):
        arguments = [program_path()]
        if self.headless:
            arguments.append('--headless')
        arguments += ['--ini', self.installation.ini,
                      '--log', self.installation.path('journal.log'),
                      '--port', self.line.name, '--baud', '115200',
                      '--web', '127.0.0.1:%d' % self.port] + self.extra
        environment = dict(os.environ)
        if self.headless:
            # as a service starts: no display of any kind
            for name in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM'):
                environment.pop(name, None)
        else:
            environment['QT_QPA_PLATFORM'] = 'offscreen'
        self._output = open(self.installation.path('output.txt'), 'ab')
        self.process = subprocess.Popen(arguments, cwd=self.installation.dir, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=_die_with_parent)
        _running.append(self)
        if not wait_until(self._serving, START_BOUND, 0.1):
            raise RuntimeError('the program did not serve %s:\n%s' % (self.url, self.output()))
        if not wait_until(self.line.is_open, START_BOUND, 0.05):
            raise RuntimeError('the program did not open %s:\n%s' % (self.line.name, self.output()))
        return self

    def _serving(self):
        if self.process.poll() is not None:
            raise RuntimeError('the program ended (%s):\n%s'
                               % (self.process.returncode, self.output()))
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=1):
                return True
        except OSError:
            return False

    def output(self):
        try:
            with open(self.installation.path('output.txt'), 'rb') as f:
                return f.read().decode('utf-8', 'replace')
        except OSError:
            return ''

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, bound):
        try:
            return self.process.wait(bound)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            if self.wait_exit(10) is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self._output:
            self._output.close()
            self._output = None
        if self in _running:
            _running.remove(self)


class Browser:
    """Headless Chromium through chromedriver, each on a port of its own."""

    def __init__(self):
        chromium = shutil.which('chromium')
        driver = shutil.which('chromedriver')
        if not chromium or not driver:
            raise RuntimeError('the browser tests need chromium and chromium-driver '
                               '(scripts/install-deps installs them)')
        self.profile = tempfile.mkdtemp(prefix='kvortel-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage',
                         '--force-device-scale-factor=1', '--force-color-profile=srgb',
                         '--window-size=1280,800', '--no-first-run', '--no-default-browser-check',
                         '--disable-extensions', '--disable-background-networking',
                         '--disable-component-update', '--disable-sync', '--password-store=basic',
                         '--user-data-dir=' + self.profile):
            options.add_argument(argument)
        options.add_experimental_option('prefs', {'credentials_enable_service': False,
                                                  'profile.password_manager_enabled': False})
        self.service = Service(executable_path=driver, port=free_port(),
                               popen_kw={'preexec_fn': _die_with_parent})
        _running.append(self)
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_script_timeout(WAIT_BOUND)

    def viewport(self, width, height, phone=False):
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': phone})
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': phone})

    def fresh(self):
        """No session, no page: as a new visitor."""
        self.driver.get('about:blank')
        self.driver.execute_cdp_cmd('Network.clearBrowserCookies', {})
        self.viewport(1280, 800)

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def wait(self, condition, bound=WAIT_BOUND, message=''):
        """Waits until condition(browser) is true; False when the bound passed."""
        try:
            return WebDriverWait(self.driver, bound, poll_frequency=0.05).until(
                lambda _: condition(self), message)
        except TimeoutException:
            return False

    def wait_js(self, expression, bound=WAIT_BOUND):
        return self.wait(lambda b: b.js('return ' + expression), bound)

    def sign_in(self, base, name, password):
        self.open(base + '/login')
        self.find('input[name="name"]').send_keys(name)
        self.find('input[name="password"]').send_keys(password)
        form = self.find('form')
        form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
        # the answer's page, whichever it is, has replaced the form
        WebDriverWait(self.driver, WAIT_BOUND).until(staleness_of(form))

    def live(self):
        """Waits until the page is connected and shows its plan; False otherwise."""
        return self.wait_js("document.getElementById('link').textContent === 'на связи' && "
                            "document.getElementById('plan').width > 1")

    def pixel(self, x, y):
        """The plan canvas's pixel as (r, g, b)."""
        return tuple(self.js(
            "const d = document.getElementById('plan').getContext('2d')"
            ".getImageData(arguments[0], arguments[1], 1, 1).data; return [d[0], d[1], d[2]];",
            x, y))

    def wait_pixel(self, x, y, rgb, bound=WAIT_BOUND):
        return self.wait(lambda b: b.pixel(x, y) == tuple(rgb), bound)

    def screen_point(self, x, y):
        """Where the middle of a plan pixel is in the window, however zoomed and panned."""
        return self.js(
            "const c = document.getElementById('plan'); const r = c.getBoundingClientRect();"
            "return [r.left + (arguments[0] + 0.5) * r.width / c.width,"
            "        r.top + (arguments[1] + 0.5) * r.height / c.height];", x, y)

    def click_plan(self, x, y):
        """A click at a plan pixel where the canvas shows it on the screen."""
        self.pointer_click(*self.screen_point(x, y))

    def mouse(self, kind, x, y, **more):
        self.driver.execute_cdp_cmd('Input.dispatchMouseEvent', dict(type=kind, x=x, y=y, **more))

    def pointer_click(self, client_x, client_y):
        self.mouse('mousePressed', client_x, client_y, button='left', clickCount=1)
        self.mouse('mouseReleased', client_x, client_y, button='left', clickCount=1)

    def drag(self, start, end, steps=5):
        self.mouse('mousePressed', *start, button='left', clickCount=1)
        for i in range(1, steps + 1):
            self.mouse('mouseMoved', start[0] + (end[0] - start[0]) * i / steps,
                       start[1] + (end[1] - start[1]) * i / steps, button='left', buttons=1)
        self.mouse('mouseReleased', *end, button='left', clickCount=1)

    def wheel(self, x, y, delta_y):
        self.mouse('mouseWheel', x, y, deltaX=0, deltaY=delta_y)

    def pinch(self, centre, start_gap, end_gap, steps=5):
        """Two fingers apart horizontally around a point, from one gap to another."""
        def fingers(gap):
            return [{'x': centre[0] - gap / 2, 'y': centre[1], 'id': 1},
                    {'x': centre[0] + gap / 2, 'y': centre[1], 'id': 2}]
        touch = 'Input.dispatchTouchEvent'
        self.driver.execute_cdp_cmd(touch, {'type': 'touchStart', 'touchPoints': fingers(start_gap)})
        for i in range(1, steps + 1):
            gap = start_gap + (end_gap - start_gap) * i / steps
            self.driver.execute_cdp_cmd(touch, {'type': 'touchMove', 'touchPoints': fingers(gap)})
        self.driver.execute_cdp_cmd(touch, {'type': 'touchEnd', 'touchPoints': []})

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
        self.driver.save_screenshot(path)

    def stop(self):
        if self in _running:
            _running.remove(self)
        try:
            if getattr(self, 'driver', None):
                self.driver.quit()
        finally:
            self.driver = None
            self.service.stop()
            shutil.rmtree(self.profile, ignore_errors=True)


def read_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    at = 8
    chunks = []
    header = None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            chunks.append(body)
        elif kind == b'IEND':
            break
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError('PNG of depth %d, colour type %d, interlace %d'
                         % (depth, colour, interlace))
    raw = zlib.decompress(b''.join(chunks))
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        _unfilter(kind, line, previous, channels)
        previous = line
        if channels == 4:
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            rows.append(bytes(rgb))
        else:
            rows.append(bytes(line))
    return width, height, rows


def _unfilter(kind, line, previous, bpp):
    n = len(line)
    if kind == 0:
        return
    if kind == 1:
        for i in range(bpp, n):
            line[i] = (line[i] + line[i - bpp]) & 0xFF
    elif kind == 2:
        for i in range(n):
            line[i] = (line[i] + previous[i]) & 0xFF
    elif kind == 3:
        for i in range(n):
            left = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(n):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    else:
        raise ValueError('PNG filter %d' % kind)
