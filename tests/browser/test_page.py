"""The web page in headless Chromium against the real program, its line a pseudo-terminal.

Run: python3 tests/browser/test_page.py path/to/kvortel [unittest options]
With KVORTEL_SCREENSHOTS=DIR the page's pictures at desktop and phone sizes are saved there.
"""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fixture  # noqa: E402
from fixture import Browser, Installation, Line, Program, free_port, read_png  # noqa: E402

OPERATOR = ('anna', 'operator', 'пароль Анны 1')
VIEWER = ('vera', 'viewer', 'vera-secret')

# Where the demo's records stand on its plan.
M2 = (400, 90)  # Котельная, warns on an alarm
M3 = (530, 400)  # Охрана, the functions "Поставить на охрану" and "Снять с охраны"
O1 = (90, 220)  # Лампа
O2 = (230, 200)  # Вытяжка
O3 = (440, 230)  # Котёл, in error on an alarm
LIME = (0, 255, 0)
RED = (255, 0, 0)

SCREENSHOTS = os.environ.get('KVORTEL_SCREENSHOTS', '')

browser = None


def setUpModule():
    global browser
    browser = Browser()
    unittest.addModuleCleanup(browser.stop)


def object_frame(record):
    """A pixel of an object's outer frame (half size 22): lime when on, red when off."""
    return (record[0] - 22, record[1])


def module_frame(record):
    """A pixel of a module's frame (half size 21): lime when on, blue when off."""
    return (record[0] - 21, record[1])


def error_ring(record):
    """The error sign's outer ring at 0 degrees."""
    return (record[0] + 17, record[1])


def shared_program(test_class, users):
    test_class.installation = Installation(users)
    test_class.addClassCleanup(test_class.installation.remove)
    test_class.line = Line()
    test_class.addClassCleanup(test_class.line.stop)
    test_class.program = Program(test_class.installation, test_class.line, free_port())
    test_class.addClassCleanup(test_class.program.stop)
    test_class.program.start()


class SignedInPageTest(unittest.TestCase):
    """One program with an operator and a viewer; each test signs in afresh."""

    @classmethod
    def setUpClass(cls):
        shared_program(cls, [OPERATOR, VIEWER])

    def setUp(self):
        browser.fresh()

    def sign_in(self, user):
        browser.sign_in(self.program.url, user[0], user[2])
        self.assertTrue(browser.live(), 'the page did not connect and draw its plan')

    def test_sign_in_refuses_a_wrong_password_and_admits_the_right_one(self):
        cases = [
            ('anna', 'пароль Анны 2', False),
            ('nobody', OPERATOR[2], False),
            ('anna', OPERATOR[2], True),
        ]
        for name, password, admitted in cases:
            with self.subTest(name=name, password=password):
                browser.fresh()
                browser.sign_in(self.program.url, name, password)
                if admitted:
                    self.assertTrue(browser.live())
                    self.assertEqual(browser.find('#user').text, name)
                else:
                    self.assertTrue(browser.driver.current_url.endswith('/login'))
                    self.assertIn('Неверное имя или пароль', browser.find('body').text)
                    browser.open(self.program.url + '/')
                    self.assertTrue(browser.driver.current_url.endswith('/login'))

    def test_frames_on_the_line_change_the_markers(self):
        self.sign_in(OPERATOR)
        # A sign going off is checked against the pixel before it: the icon has colours of its own.
        steps = [
            (1, 'LAMP=ON', object_frame(O1), LIME),
            (1, 'LAMP=OFF', object_frame(O1), None),
            (2, 'ALARM', error_ring(O3), RED),
            (2, 'OK', error_ring(O3), None),
        ]
        before = {}
        for address, text, pixel, shows in steps:
            with self.subTest(frame=text):
                if shows is not None:
                    before[pixel] = browser.pixel(*pixel)
                    self.assertNotEqual(before[pixel], shows)
                self.line.send(address, text)
                self.assertTrue(browser.wait_pixel(*pixel, shows or before[pixel]),
                                'plan pixel %s is %s' % (pixel, browser.pixel(*pixel)))

    def test_the_lists_show_the_flags_and_filter(self):
        self.sign_in(OPERATOR)
        self.addCleanup(self.line.send, 2, 'OK')
        self.line.send(2, 'ALARM')
        browser.find('#tabLists').click()
        shown = ("return [...document.querySelectorAll(arguments[0] + ' tbody tr')]"
                 ".filter(r => !r.hidden).map(r => r.cells[0].textContent)")
        self.assertTrue(browser.wait_js(
            "[...document.querySelectorAll('#objects tbody tr')]"
            ".some(r => r.cells[0].textContent === '21' && r.cells[3].textContent === 'да')"))
        cases = [
            ('', False, ['1', '2', '3'], ['11', '12', '21', '22', '31', '32', '33']),
            ('', True, ['2'], ['21']),
            ('кот', False, ['2'], ['21']),
            ('3', False, ['3'], ['31', '32', '33']),
            ('ДАТЧИК', False, [], ['22', '32']),
        ]
        for text, problems, modules, objects in cases:
            with self.subTest(filter=text, problems=problems):
                field = browser.find('#filter')
                field.clear()
                if text:
                    field.send_keys(text)
                if browser.find('#problems').is_selected() != problems:
                    browser.find('#problems').click()
                self.assertEqual(browser.js(shown, '#modules'), modules)
                self.assertEqual(browser.js(shown, '#objects'), objects)

    def test_the_log_keeps_the_newest_lines_and_the_readers_place(self):
        self.sign_in(OPERATOR)
        lines = "[...document.getElementById('log').children].map(e => e.textContent)"
        last = lines + ".slice(-1)[0] || ''"
        at_bottom = ("(e => e.scrollHeight - e.scrollTop - e.clientHeight < 4)"
                     "(document.getElementById('log'))")
        for i in range(520):
            self.line.send(9, 'N%03d' % i)
        self.assertTrue(browser.wait_js(last + ".endsWith(' N519')"), browser.js('return ' + last))
        self.assertEqual(len(browser.js('return ' + lines)), 500)
        self.assertTrue(browser.js('return ' + at_bottom), 'the pane did not follow')
        # Scrolled up, the reader keeps the line they look at where it is.
        looked_at = browser.js(
            "const e = document.getElementById('log'); e.scrollTop = e.scrollHeight / 2;"
            "const top = e.getBoundingClientRect().top;"
            "const line = [...e.children].find(c => c.getBoundingClientRect().bottom > top + 1);"
            "return [line.textContent, line.getBoundingClientRect().top];")
        for i in range(520, 530):
            self.line.send(9, 'N%03d' % i)
        self.assertTrue(browser.wait_js(last + ".endsWith(' N529')"), browser.js('return ' + last))
        self.assertFalse(browser.js('return ' + at_bottom), 'the pane jumped to the end')
        now = browser.js(
            "const e = document.getElementById('log');"
            "const line = [...e.children].find(c => c.textContent === arguments[0]);"
            "return line ? line.getBoundingClientRect().top : null;", looked_at[0])
        self.assertIsNotNone(now)
        self.assertAlmostEqual(now, looked_at[1], delta=1.5)  # scrolling is by whole pixels

    def open_menu(self, record):
        browser.click_plan(*record)
        self.assertTrue(browser.wait_js("!document.getElementById('menu').hidden"), 'no menu')
        return browser.js("return [...document.getElementById('menu').children].map(e => "
                          "e.classList.contains('separator') ? '-' : [e.textContent, e.disabled])")

    def test_a_menu_choice_sends_its_functions_frame(self):
        self.sign_in(OPERATOR)
        entries = self.open_menu(M3)
        self.assertEqual(entries, [['Click', False], '-', ['Поставить на охрану', False],
                                   ['Снять с охраны', False]])
        mark = self.line.mark()
        browser.driver.find_element(fixture.By.XPATH, "//div[@id='menu']/button[2]").click()
        self.assertTrue(self.line.wait_frame(3, 'ARM', mark), self.line.frames_since(mark))
        self.assertTrue(browser.js("return document.getElementById('menu').hidden"))
        # "Click" names the record in the caption and switches the object under it.
        for state in (LIME, RED):
            self.open_menu(O1)
            browser.driver.find_element(fixture.By.XPATH, "//div[@id='menu']/button[1]").click()
            self.assertTrue(browser.wait_pixel(*object_frame(O1), state))
            self.assertEqual(browser.find('#caption').text, 'O1')
        # Escape and a press elsewhere close it without a choice.
        closers = [
            ('Escape', lambda: browser.find('body').send_keys(fixture.Keys.ESCAPE)),
            ('press elsewhere', lambda: browser.find('#planTools').click()),
        ]
        for name, close in closers:
            with self.subTest(closed_by=name):
                self.open_menu(M3)
                close()
                self.assertTrue(browser.wait_js("document.getElementById('menu').hidden"))

    def test_a_viewer_can_neither_run_nor_send(self):
        self.sign_in(VIEWER)
        entries = self.open_menu(M3)
        self.assertEqual(entries, [['Click', True], '-', ['Поставить на охрану', True],
                                   ['Снять с охраны', True]])
        mark = self.line.mark()
        browser.js("document.querySelectorAll('#menu button')[1].click()")
        browser.find('#tabConsole').click()
        self.assertFalse(browser.find('#send').is_enabled())
        browser.find('#text').send_keys('ARM')
        browser.js("document.getElementById('console').requestSubmit()")
        # The installation's time scripts send frames of their own meanwhile.
        self.assertFalse(self.line.wait_frame(3, 'ARM', mark, bound=2),
                         self.line.frames_since(mark))

    def test_zoom_and_pan_keep_a_click_on_its_record(self):
        self.sign_in(OPERATOR)
        width = "document.getElementById('plan').getBoundingClientRect().width"
        menu_shown = "!document.getElementById('menu').hidden"
        m3_entries = [['Click', False], '-', ['Поставить на охрану', False],
                      ['Снять с охраны', False]]
        pointer = browser.screen_point(*M3)
        browser.wheel(*pointer, -500)
        self.assertTrue(browser.wait_js(width + ' > 1300'), browser.js('return ' + width))
        for got, wanted in zip(browser.screen_point(*M3), pointer):
            self.assertAlmostEqual(got, wanted, delta=1, msg='zoomed around the pointer')
        # A press that moves pans, and is no click.
        browser.drag(pointer, (pointer[0] - 80, pointer[1] - 60))
        for got, wanted in zip(browser.screen_point(*M3), (pointer[0] - 80, pointer[1] - 60)):
            self.assertAlmostEqual(got, wanted, delta=1, msg='panned with the pointer')
        self.assertFalse(browser.js('return ' + menu_shown), 'a drag opened the menu')
        self.assertEqual(self.open_menu(M3), m3_entries)
        browser.find('body').send_keys(fixture.Keys.ESCAPE)
        browser.find('#zoomOne').click()
        self.assertEqual(browser.js('return ' + width), 650)
        # On a phone: two fingers zoom, a tap opens the menu.
        browser.viewport(390, 844, phone=True)
        self.sign_in(OPERATOR)
        fingers = browser.screen_point(*M3)
        browser.pinch(fingers, 60, 180)
        self.assertTrue(browser.wait_js(width + ' > 900'), browser.js('return ' + width))
        self.assertTrue(browser.js('return ' + width + ' < 1300'))
        tap = browser.screen_point(*M3)
        for got, wanted in zip(tap, fingers):
            self.assertAlmostEqual(got, wanted, delta=1, msg='zoomed around the fingers')
        for kind, points in (('touchStart', [{'x': tap[0], 'y': tap[1]}]), ('touchEnd', [])):
            browser.driver.execute_cdp_cmd('Input.dispatchTouchEvent',
                                           {'type': kind, 'touchPoints': points})
        self.assertTrue(browser.wait_js(menu_shown), 'a tap opened no menu')

    def test_the_console_shows_the_checksum_and_sends_the_frame(self):
        self.sign_in(OPERATOR)
        browser.find('#tabConsole').click()
        browser.find('#address').clear()
        # What is typed into a field, and the frame the fields make then; the checksum follows.
        steps = [('#address', '3', 3, ''), ('#text', 'ПРОВЕРКА', 3, 'ПРОВЕРКА'),
                 ('#text', ' 1', 3, 'ПРОВЕРКА 1')]
        for field, typed, address, text in steps:
            with self.subTest(typed=typed):
                browser.find(field).send_keys(typed)
                expected = 'ХЭШ: %d' % fixture.frame(address, text)[2]
                self.assertTrue(browser.wait(lambda b: b.find('#checksum').text == expected),
                                browser.find('#checksum').text)
        sent = fixture.frame(3, 'ПРОВЕРКА 1')
        mark = self.line.mark()
        browser.find('#send').click()
        self.assertTrue(self.line.wait_frame(3, 'ПРОВЕРКА 1', mark), self.line.frames_since(mark))
        self.assertTrue(browser.wait(lambda b: b.find('#sent').text.endswith(
            ' '.join('%02X' % byte for byte in sent))), browser.find('#sent').text)

    def test_sign_out_ends_the_session(self):
        self.sign_in(OPERATOR)
        browser.find('#logout button').click()
        self.assertTrue(browser.wait(lambda b: b.driver.current_url.endswith('/login')))
        browser.open(self.program.url + '/')
        self.assertTrue(browser.driver.current_url.endswith('/login'))

    def test_layouts_of_a_phone_and_a_desktop(self):
        # (width, height, phone, the plan's width on the screen, screenshot)
        cases = [
            (1280, 800, False, 650, 'web-desktop.png'),
            (390, 844, True, 390, 'web-phone.png'),
        ]
        self.addCleanup(self.line.send, 2, 'OK')
        self.addCleanup(self.line.send, 1, 'LAMP=OFF')
        self.line.send(1, 'LAMP=ON')
        self.line.send(2, 'ALARM')
        for width, height, phone, plan_width, picture in cases:
            with self.subTest(width=width):
                browser.fresh()
                browser.viewport(width, height, phone)
                self.sign_in(OPERATOR)
                self.assertTrue(browser.wait_pixel(*object_frame(O1), LIME))
                plan = browser.js("const r = document.getElementById('plan')"
                                  ".getBoundingClientRect(); return [r.left, r.width];")
                self.assertAlmostEqual(plan[1], plan_width, delta=0.5)
                self.assertGreaterEqual(plan[0], 0)
                self.assertLessEqual(browser.js("return document.documentElement.scrollWidth"),
                                     width, 'the page scrolls sideways')
                if SCREENSHOTS:
                    browser.screenshot(os.path.join(SCREENSHOTS, picture))


class PlanMatchesDesktopTest(unittest.TestCase):
    """The canvas against the desktop's own plan export of the same states."""

    QUIT_AFTER = 25  # seconds: the page's part takes a few, more in a sanitizer build

    def test_the_canvas_equals_the_desktops_plan_pixel_for_pixel(self):
        installation = Installation()
        self.addCleanup(installation.remove)
        line = Line()
        self.addCleanup(line.stop)
        export = installation.path('export.png')
        program = Program(installation, line, free_port(),
                          ['--quit-after', str(self.QUIT_AFTER), '--export-plan', export])
        self.addCleanup(program.stop)
        program.start()
        browser.fresh()
        browser.viewport(1400, 1000)
        browser.open(program.url + '/')
        self.assertTrue(browser.live())
        for address, text in [(1, 'LAMP=ON'), (1, 'FAN=ON'), (3, 'ARMED'), (2, 'ALARM')]:
            line.send(address, text)
        for pixel, rgb in [(object_frame(O1), LIME), (object_frame(O2), LIME),
                           (module_frame(M3), LIME), (error_ring(O3), RED)]:
            self.assertTrue(browser.wait_pixel(*pixel, rgb),
                            'plan pixel %s is %s%s' % (pixel, browser.pixel(*pixel),
                                                       '' if program.running() else
                                                       ': the program ended first'))
        # A tick on each side: the warning square of the alarm comes and goes.
        self.assertTrue(browser.wait_pixel(*M2, RED))
        self.assertTrue(browser.wait(lambda b: b.pixel(*M2) != RED))
        self.assertEqual(browser.js("return document.getElementById('plan')"
                                    ".getBoundingClientRect().width"), 650)
        shot = browser.find('#plan').screenshot_as_png
        self.assertIsNotNone(program.wait_exit(self.QUIT_AFTER + 60), 'the program did not end')
        with open(export, 'rb') as f:
            desktop = read_png(f.read())
        page = read_png(shot)
        self.assertEqual(page[:2], desktop[:2])
        # The warning blinks with the phase: its record's box is left out.
        left, top, right, bottom = M2[0] - 22, M2[1] - 22, M2[0] + 22, M2[1] + 22
        differences = []
        for y in range(desktop[1]):
            ours, theirs = page[2][y], desktop[2][y]
            if ours == theirs:
                continue
            for x in range(desktop[0]):
                if ours[3 * x:3 * x + 3] != theirs[3 * x:3 * x + 3] and not (
                        left <= x < right and top <= y < bottom):
                    differences.append((x, y, tuple(ours[3 * x:3 * x + 3]),
                                        tuple(theirs[3 * x:3 * x + 3])))
        if differences:
            kept = tempfile.mkdtemp(prefix='kvortel-plan-mismatch-')
            with open(os.path.join(kept, 'page.png'), 'wb') as f:
                f.write(shot)
            shutil.copy(export, os.path.join(kept, 'desktop.png'))
            self.fail('%d pixels differ, the first (x, y, page, desktop): %s; both pictures in %s'
                      % (len(differences), differences[:10], kept))


class StationChangesTest(unittest.TestCase):
    """The page stays open while the program restarts or reads its installation again."""

    def setUp(self):
        browser.fresh()

    def start(self, users, headless=False, port=None):
        if not hasattr(self, 'installation'):
            self.installation = Installation(users)
            self.addCleanup(self.installation.remove)
            self.line = Line()
            self.addCleanup(self.line.stop)
        program = Program(self.installation, self.line, port or free_port(), headless=headless)
        self.addCleanup(program.stop)
        return program.start()

    def test_the_page_shows_the_new_programs_states_without_a_reload(self):
        first = self.start([])
        browser.open(first.url + '/')
        self.assertTrue(browser.live())
        self.line.send(1, 'LAMP=ON')
        self.assertTrue(browser.wait_pixel(*object_frame(O1), LIME))
        browser.js('window.samePage = true')
        first.stop()
        self.assertTrue(browser.wait_js(
            "document.getElementById('link').textContent === 'нет связи'"))
        self.start([], headless=True, port=first.port)
        self.assertTrue(browser.live())
        self.line.send(1, 'FAN=ON')
        self.assertTrue(browser.wait_pixel(*object_frame(O2), LIME))
        self.assertEqual(browser.pixel(*object_frame(O1)), RED, 'the old program\'s state')
        self.assertTrue(browser.js('return window.samePage === true'), 'the page was loaded again')

    def test_a_reload_of_the_installation_brings_the_new_plan(self):
        service = self.start([], headless=True)
        browser.open(service.url + '/')
        self.assertTrue(browser.live())
        moved = (150, 300)  # the lamp's new place, on empty ground
        before = browser.pixel(*object_frame(moved))
        self.assertNotEqual(before, RED)
        objects = self.installation.path('objects.txt')
        with open(objects, 'rb') as f:
            text = f.read()
        with open(objects, 'wb') as f:
            f.write(text.replace(b'~90~220~', b'~150~300~'))
        browser.js('window.samePage = true')
        service.process.send_signal(signal.SIGHUP)  # the service reads its files again
        self.assertTrue(browser.wait_pixel(*object_frame(moved), RED))
        self.assertNotEqual(browser.pixel(*object_frame(O1)), RED, 'the lamp at its old place')
        self.assertTrue(browser.js('return window.samePage === true'), 'the page was loaded again')

    def test_a_page_whose_session_ended_goes_to_the_sign_in(self):
        first = self.start([OPERATOR])
        browser.sign_in(first.url, OPERATOR[0], OPERATOR[2])
        self.assertTrue(browser.live())
        first.stop()
        os.remove(self.installation.path('web-users.sessions'))  # the session is gone
        self.start([], port=first.port)
        self.assertTrue(browser.wait(lambda b: b.driver.current_url.endswith('/login')),
                        browser.driver.current_url)

    def test_a_signed_in_page_stays_signed_in_across_a_restart(self):
        first = self.start([OPERATOR])
        browser.sign_in(first.url, OPERATOR[0], OPERATOR[2])
        self.assertTrue(browser.live())
        browser.js('window.samePage = true')
        first.stop()
        self.assertTrue(browser.wait_js(
            "document.getElementById('link').textContent === 'нет связи'"))
        self.start([], headless=True, port=first.port)
        self.assertTrue(browser.live())
        self.line.send(1, 'LAMP=ON')  # changed after the restart, shown without a sign-in
        self.assertTrue(browser.wait_pixel(*object_frame(O1), LIME, bound=1.0))
        self.assertFalse(browser.driver.current_url.endswith('/login'))
        self.assertTrue(browser.js('return window.samePage === true'), 'the page was loaded again')


class HistoryViewTest(unittest.TestCase):
    """The history view over what the program recorded while the test sent its frames."""

    @classmethod
    def setUpClass(cls):
        shared_program(cls, [OPERATOR, VIEWER])

    def setUp(self):
        browser.fresh()

    def open_history(self, user, record):
        browser.sign_in(self.program.url, user[0], user[2])
        self.assertTrue(browser.live(), 'the page did not connect and draw its plan')
        browser.find('#tabHistory').click()
        self.assertTrue(browser.wait_js(
            "[...document.getElementById('historyRecord').options].some(o => o.value === '%s')"
            % record), 'the record is not among the history\'s records')
        browser.js("const s = document.getElementById('historyRecord'); s.value = arguments[0];"
                   "s.dispatchEvent(new Event('change'));", record)

    def coloured(self, canvas, rgb, band_y=None):
        """How many pixels of a canvas (or of its row band_y) have this colour."""
        return browser.js(
            "const c = document.getElementById(arguments[0]);"
            "const y = arguments[2] === null ? 0 : arguments[2];"
            "const h = arguments[2] === null ? c.height : 1;"
            "const d = c.getContext('2d').getImageData(0, y, c.width, h).data; let n = 0;"
            "for (let i = 0; i < d.length; i += 4) {"
            "  if (d[i] === arguments[1][0] && d[i + 1] === arguments[1][1] &&"
            "      d[i + 2] === arguments[1][2]) n++;"
            "}"
            "return n;", canvas, list(rgb), band_y)

    def wait_on_span(self):
        """Until the record's answered bands hold a stretch with "on"."""
        return browser.wait_js(
            "JSON.parse(document.getElementById('historyRecordCanvas').dataset.spans || '[]')"
            ".some(s => s[2] & 1)", bound=30)

    def test_a_frame_switching_a_record_on_shows_as_its_on_band(self):
        self.addCleanup(self.line.send, 1, 'LAMP=OFF')
        self.line.send(1, 'LAMP=ON')
        self.open_history(VIEWER, 'O1')  # viewers see the history too
        self.assertTrue(self.wait_on_span(), browser.find('#historyNotice').text)
        on_band = 9  # the first band's middle row
        self.assertTrue(browser.wait(lambda b: self.coloured('historyRecordCanvas', LIME, on_band)
                                     > 0), 'no lime in the on band')
        self.assertEqual(self.coloured('historyRecordCanvas', RED, 9 + 23), 0,
                         'the lamp had no error')
        # Closer in, the stretch since the frame takes more of the width.
        before = self.coloured('historyRecordCanvas', LIME, on_band)
        for _ in range(12):  # 24 hours to 21 seconds
            browser.find('#historyZoomIn').click()
        self.assertTrue(browser.wait(lambda b: self.coloured('historyRecordCanvas', LIME, on_band)
                                     > before + 20), 'zooming in did not widen the on band')
        # Its exact times on hover.
        box = browser.js("const r = document.getElementById('historyRecordCanvas')"
                         ".getBoundingClientRect(); return [r.right, r.top];")
        browser.mouse('mouseMoved', box[0] - 12, box[1] + on_band)
        self.assertTrue(browser.wait_js("!document.getElementById('historyTip').hidden"))
        tip = browser.find('#historyTip').text
        self.assertRegex(tip, r'Вкл\.: с \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} по сейчас')

    def test_the_installations_problems_and_a_drag_into_the_past(self):
        self.addCleanup(self.line.send, 2, 'OK')
        self.line.send(2, 'ALARM')
        self.open_history(OPERATOR, 'O3')
        self.assertTrue(browser.wait(lambda b: self.coloured('historyProblemsCanvas', RED) > 0,
                                     bound=30), browser.find('#historyNotice').text)
        # A drag to the right shows the past: the window no longer ends now.
        range_before = browser.find('#historyRange').text
        box = browser.js("const r = document.getElementById('historyProblemsCanvas')"
                         ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + 8];")
        browser.drag(box, (box[0] + 120, box[1]))
        self.assertTrue(browser.wait(lambda b: b.find('#historyRange').text != range_before))
        # The wheel zooms in around the pointer.
        span = browser.js("return document.getElementById('historyRange').textContent")
        browser.wheel(box[0], box[1], -500)
        self.assertTrue(browser.wait(lambda b: b.find('#historyRange').text != span))

    def test_a_phones_width(self):
        self.addCleanup(self.line.send, 1, 'LAMP=OFF')
        self.line.send(1, 'LAMP=ON')
        browser.viewport(390, 844, True)
        self.open_history(OPERATOR, 'O1')
        self.assertTrue(browser.wait_js(
            "Number(document.getElementById('historyPanel').dataset.answers || 0) > 0"))
        self.assertLessEqual(browser.js("return document.documentElement.scrollWidth"), 390,
                             'the page scrolls sideways')
        width = browser.js("return document.getElementById('historyFramesCanvas')"
                           ".getBoundingClientRect().width")
        self.assertGreater(width, 300)
        self.assertLessEqual(width, 390)
        # Two fingers moving apart zoom in.
        browser.js("document.getElementById('historyCharts').scrollIntoView()")
        box = browser.js("const r = document.getElementById('historyProblemsCanvas')"
                         ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + 8];")
        range_before = browser.find('#historyRange').text
        browser.pinch(box, 60, 200)
        self.assertTrue(browser.wait(lambda b: b.find('#historyRange').text != range_before))

    def test_screenshot(self):
        if not SCREENSHOTS:
            self.skipTest('KVORTEL_SCREENSHOTS is not set')
        self.addCleanup(self.line.send, 2, 'OK')
        self.addCleanup(self.line.send, 1, 'LAMP=OFF')
        for address, text, pause in [(1, 'LAMP=ON', 5), (2, 'ALARM', 4), (1, 'LAMP=OFF', 3),
                                     (2, 'OK', 6), (1, 'LAMP=ON', 5), (2, 'ALARM', 4)]:
            self.line.send(address, text)
            time.sleep(pause)
        browser.viewport(1280, 800)
        self.open_history(OPERATOR, 'O1')
        for _ in range(11):  # the last 42 seconds
            browser.find('#historyZoomIn').click()
        self.assertTrue(browser.wait(lambda b: self.coloured('historyProblemsCanvas', RED) > 20,
                                     bound=30))
        time.sleep(0.5)
        browser.screenshot(os.path.join(SCREENSHOTS, 'web-history.png'))


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        os.environ['KVORTEL_PROGRAM'] = os.path.abspath(sys.argv.pop(1))
    unittest.main()
