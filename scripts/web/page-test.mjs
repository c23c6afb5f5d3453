// The browser page in headless Chromium, as a phone on its side with a touch screen: the first
// screen is drawn, a tap on agree reaches the menu, the audio runs after that tap, the touch
// stick walks the player in level 1, the map opens from its touch button, and the store is
// still there after a reload. Screenshots go to the folder given second.
// Usage: node page-test.mjs PAGE_DIR SHOTS_DIR
import { chromium } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import { serve } from './serve.mjs';

const [pageDir, shots] = process.argv.slice(2);
mkdirSync(shots, { recursive: true });
const server = await serve(pageDir);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
         '--disable-quic', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
const context = await browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 2,
                                           isMobile: true, hasTouch: true });
const page = await context.newPage();
let log = [];
page.on('console', (m) => log.push(m.text()));
page.on('pageerror', (e) => log.push('pageerror: ' + e.message));

let failures = 0;
function check(ok, what) {
  console.log(`page-test: ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}
async function waitLog(text, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (log.some((l) => l.includes(text))) return true;
    await page.waitForTimeout(100);
  }
  return false;
}
const ask = (fn, arg) => page.evaluate(([f, a]) => Module.ccall(f, 'string', ['string'], [a]), [fn, arg]);
async function pointOf(fn, arg, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const p = await ask(fn, arg).catch(() => '');
    if (p) return p.split(',').map(Number);
    await page.waitForTimeout(100);
  }
  return null;
}
async function tap(path) {
  const p = await pointOf('he_button_point', path);
  if (!check(p !== null, `the button ${path} is on screen`)) return false;
  await page.touchscreen.tap(p[0], p[1]);
  return true;
}
// The share of pixels of a screenshot that are not near black, decoded by the browser itself.
async function litShare(png) {
  const data = 'data:image/png;base64,' + png.toString('base64');
  const probe = await context.newPage();
  const share = await probe.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < px.length; i += 4) if (px[i] + px[i + 1] + px[i + 2] > 60) lit++;
    return lit / (px.length / 4);
  }, data);
  await probe.close();
  return share;
}
const position = async () => (await ask('he_object_position', 'Player')).split(',').map(Number);

try {
  await page.goto(url);
  check(await waitLog('policyShow'), 'the first screen starts (policyShow)');
  await page.waitForTimeout(1500);
  const first = await page.screenshot({ path: `${shots}/1-first-screen.png` });
  const share = await litShare(first);
  check(share > 0.02, `the first screen is drawn (${(share * 100).toFixed(1)}% of pixels lit)`);
  const fresh = await page.evaluate(() => Module.ccall('he_store_int', 'number', ['string'], ['TiLiFirst']));
  check(fresh === 0, `a fresh store has no stamina yet (TiLiFirst ${fresh})`);

  const audioBefore = await page.evaluate(() => Module.audioState());
  await tap('Splash/policy/Agree');
  check(await waitLog('Loading the menu scene'), 'a tap on agree reaches the menu');
  await page.waitForTimeout(500);
  const audio = await page.evaluate(() => Module.audioState());
  check(audio === 'running', `the audio context runs after the tap (before: ${audioBefore}, after: ${audio})`);

  await tap('Canvas/Menu/Start');
  check(await waitLog('Starting Game'), 'the menu starts the game');
  // Home opens with the day's sign-in panel over it: Start is out of reach until it is closed.
  await pointOf('he_button_point', 'RewardUI/签到/关闭');
  await page.waitForTimeout(800);
  await page.screenshot({ path: `${shots}/2-home.png` });
  const covered = await page.evaluate(() => Module.ccall('he_button_point', 'string', ['string'], ['Start']));
  check(covered === '', `Home's Start takes no tap under the sign-in panel (${covered || 'none'})`);
  await tap('RewardUI/签到/关闭');
  await pointOf('he_button_point', 'Start');
  await tap('Start');
  await pointOf('he_button_point', 'Canvas/Intro/Start', 20000);
  await tap('Canvas/Intro/Start');
  const stick = await pointOf('he_touch_control', 'Stick', 10000);
  if (check(stick !== null, 'the touch controls show in level 1')) {
    await page.waitForTimeout(500);
    await page.screenshot({ path: `${shots}/3-level1-touch.png` });
    // The HUD's hints name the touch buttons, not keys a phone has none of.
    const shown = (path) => page.evaluate((p) => Module.ccall('he_shown_text', 'string', ['string'], [p]), path);
    const hint = await shown('Canvas/HUD/PauseHint'), lamp = await shown('Canvas/HUD/Flashlight');
    check(hint !== '' && !/Esc/.test(hint) && !/\(F\)|（F）/.test(lamp),
          `the HUD's hints are the touch screen's ("${hint}", "${lamp}")`);
    const before = await position();
    // A thumb on the stick pushed forwards and held there.
    const cdp = await context.newCDPSession(page);
    const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
    await touch('touchStart', stick[0], stick[1]);
    for (let i = 1; i <= 6; i++) await touch('touchMove', stick[0], stick[1] - i * 12);
    await page.waitForTimeout(700);  // a short walk: the monster's hall is down the corridor
    const during = await position();
    await touch('touchEnd');
    const moved = Math.hypot(during[0] - before[0], during[2] - before[2]);
    check(moved > 1, `the stick walks the player (${moved.toFixed(2)} units)`);
    // Every sound plays through the shelf that stands in for the walls' low-pass filter.
    const [sources, wired, dark] = (await page.evaluate(() => Module.ccall('he_source_shelves', 'string', [], []))).split(' ').map(Number);
    check(sources > 0 && wired === sources,
          `each sound passes its walls' shelf (${wired} of ${sources}; ${dark} darkened behind walls now)`);
    await page.waitForTimeout(300);
    const map = await pointOf('he_touch_control', 'Map');
    if (check(map !== null, 'the map button is shown')) {
      await page.touchscreen.tap(map[0], map[1]);
      await page.waitForTimeout(800);
      await page.screenshot({ path: `${shots}/4-map.png` });
      await page.touchscreen.tap(map[0], map[1]);  // and closed again
      await page.waitForTimeout(500);
    }
    // The host bridge: the pause panel's reward video goes out as a page event, and the
    // shipped page's answer comes back through Module.hostMessage 2.5 s later.
    await page.evaluate(() => {
      window.hostCalls = [];
      window.hostAnswers = [];
      window.addEventListener('horror-escape-host-call', (e) => window.hostCalls.push(e.detail.method));
      const send = Module.hostMessage;
      Module.hostMessage = (o, m, v) => { const r = send(o, m, v); window.hostAnswers.push([o, m, v, r]); return r; };
    });
    const pause = await pointOf('he_touch_control', 'Pause');
    if (check(pause !== null, 'the pause button is shown')) {
      await page.touchscreen.tap(pause[0], pause[1]);
      await page.waitForTimeout(600);
      await page.screenshot({ path: `${shots}/5-pause.png` });
      if (await tap('Canvas/Pause/Banish')) {
        // The page answers 2.5 s after the call; a loaded machine may take longer to get there.
        const rewarded = () => window.hostAnswers.some((a) => a[0] === 'ADSS' && a[1] === 'RVCallBack');
        await page.waitForFunction(rewarded, null, { timeout: 15000 }).catch(() => {});
        const calls = await page.evaluate(() => window.hostCalls);
        const answers = await page.evaluate(() => window.hostAnswers);
        check(calls.includes('ShowAD_JL'), `the reward video is a host call event (${calls.join(', ')})`);
        check(answers.some((a) => a[0] === 'ADSS' && a[1] === 'RVCallBack' && a[3] === true),
              `the page answers with the reward, and it is queued (${JSON.stringify(answers)})`);
      }
    }
    const refused = await page.evaluate(() => [Module.hostMessage(1, 'RVCallBack', ''),
                                               Module.hostMessage('ADSS', 'x'.repeat(5000), ''),
                                               Module.hostMessage('NoSuchObject', 'NoSuchOp', 'v')]);
    check(refused[0] === false && refused[1] === false && refused[2] === true,
          `bad host messages are refused, an unknown target is queued and ignored (${refused})`);
    await page.waitForTimeout(300);
    check(!log.some((l) => l.startsWith('pageerror')), 'no page errors');
  }

  const kept = await page.evaluate(() => Module.ccall('he_store_int', 'number', ['string'], ['TiLiFirst']));
  await page.waitForTimeout(1000);  // the last commit's copy to the browser's storage
  log = [];
  await page.reload();
  check(await waitLog('policyShow'), 'the page starts again after a reload');
  const after = await page.evaluate(() => Module.ccall('he_store_int', 'number', ['string'], ['TiLiFirst']));
  check(kept === 1 && after === 1, `the store is kept across the reload (TiLiFirst ${kept} before, ${after} after)`);
} catch (e) {
  check(false, 'the run: ' + e.message);
} finally {
  const errors = log.filter((l) => l.startsWith('pageerror'));
  if (errors.length) console.log(errors.join('\n'));
  await browser.close();
  server.close();
}
process.exit(failures ? 1 : 0);
