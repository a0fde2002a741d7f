// The results page in headless Chromium (started by ./results, which starts the servers).
//
// Through each server over HTTPS, as the teacher: the page opens with no request but
// its own (a hostile name in the log stays text, fetches nothing, runs nothing), the
// filter form narrows it to a class, the CSV download arrives under its dated name,
// the students' .xlsx download too, read back by openpyxl (xlsx_cells.py),
// it fits a phone's width, the quiz whose form QUIZ_FORMS names shows its questions and
// options by their words with the right one marked, the option that the stronger
// students wrongly choose flagged ambiguous, the item chart is drawn, and
// axe-core finds no WCAG 2.1 A or AA violation. Then the same page for a French
// browser (Accept-Language: fr): French words, the decimal comma, the right option
// marked; its link to English keeps the whole view (quiz, order, page), and axe-core
// finds no violation in either language.
//
//   node results.mjs NAME=URL...
import { check, counts, launchChromium } from './checks.mjs';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const teacher = { username: 'teacher', password: 'correct horse' };

async function visit(browser, name, url) {
  const page = `${url}/quiz/results/`;
  const context = await browser.newContext({
    httpCredentials: teacher, ignoreHTTPSErrors: true, acceptDownloads: true,
    viewport: { width: 1000, height: 900 },
  });
  try {
    const tab = await context.newPage();
    const requests = [];
    tab.on('request', (r) => requests.push(r.url()));
    let dialogs = 0;
    tab.on('dialog', async (d) => { dialogs++; await d.dismiss(); });
    await tab.goto(page, { waitUntil: 'networkidle' });
    check(await tab.locator('h1').textContent() === 'Quiz report', `${name}: the page opens`);
    const hostile = tab.locator('table.students th', { hasText: "<img src=x onerror=fetch('/stolen')>" });
    check(await hostile.count() === 1, `${name}: the hostile name shown as text`);
    check(requests.length === 1 && requests[0] === page && dialogs === 0,
      `${name}: no request but the page itself`, requests.join(' '));

    // The quiz "geo" by its form's words: question 1's text, La Loire marked right.
    const question = tab.locator('table.questions th.question',
      { hasText: '1. Quel est le plus long fleuve de France ?' });
    check(await question.count() === 1, `${name}: question 1 by its words`);
    const loire = tab.locator('table.questions li.right', { hasText: 'La Loire' });
    check(await loire.count() === 1 && (await loire.textContent()).includes('\u2713'),
      `${name}: La Loire marked right`, await loire.allTextContents().then((t) => t.join()));
    check(await tab.locator('figure.item-chart svg rect').count() > 0,
      `${name}: the item chart drawn`);
    // The sixty attempts built for it: the stronger students choose question 8's
    // wrong Montpellier, and the options' table says so.
    const ambiguous = tab.locator('tr', { hasText: 'Montpellier' })
      .filter({ hasText: 'ambiguous option?' });
    check(await ambiguous.count() === 1, `${name}: Montpellier flagged an ambiguous option`);

    // The filter: choose a class, submit, only its attempts remain.
    await tab.selectOption('#class', '4e A');
    await Promise.all([tab.waitForURL(/class=4e\+A/), tab.click('form.filter button')]);
    const rows = tab.locator('table.students tbody tr');
    const text = await rows.allTextContents();
    check(text.length === 1 && !text.join().includes('Dupont'), `${name}: filtered by class`,
      text.join(' | '));
    check(await tab.locator('#class').inputValue() === '4e A', `${name}: the form keeps the class`);

    // The download keeps the filter and is named for today.
    const [download] = await Promise.all([
      tab.waitForEvent('download'), tab.click('p.downloads a')]);
    const csv = fs.readFileSync(await download.path(), 'utf8');
    check(/^quiz-attempts-\d{4}-\d\d-\d\d\.csv$/.test(download.suggestedFilename())
      && csv.includes('onerror') && !csv.includes('Dupont'),
      `${name}: the CSV download, filtered`, `${download.suggestedFilename()} ${csv.slice(0, 300)}`);
    // The students as a workbook, filtered alike: the hostile name a text
    // cell, the mark a number.
    const [workbook] = await Promise.all([
      tab.waitForEvent('download'), tab.click('p.downloads a[href*="format=students-xlsx"]')]);
    const sheet = JSON.parse(execFileSync('python3',
      [path.join(import.meta.dirname, 'xlsx_cells.py'), await workbook.path()],
      { encoding: 'utf8' }));
    const head = (sheet[0] ?? []).map((cell) => cell[1]);
    const row = sheet[1] ?? [];
    const [last, mark] = [row[head.indexOf('last name')], row[head.indexOf('mark')]];
    check(/^quiz-students-\d{4}-\d\d-\d\d\.xlsx$/.test(workbook.suggestedFilename())
      && sheet.length === 2 && last?.[0] === 's' && last[1].includes('onerror')
      && mark?.[0] === 'n' && typeof mark[1] === 'number',
      `${name}: the students' .xlsx download, filtered, typed`,
      `${workbook.suggestedFilename()} ${JSON.stringify(sheet).slice(0, 400)}`);

    // The students of the revision quiz: sorted by mark through the column's
    // link, lowest first, then only those below 10, then their second page.
    await tab.goto(`${page}?quiz=revision`, { waitUntil: 'networkidle' });
    const marks = async () => (await tab.locator('table.students tbody td.mark').allTextContents())
      .map((m) => Number(m.replace(',', '.')));
    await Promise.all([tab.waitForURL(/sort=mark/), tab.click('table.students th a:text("Mark")')]);
    const byMark = await marks();
    // Pupil k got the first k % 18 answers right: the lowest marks are those of k % 18 = 0.
    check(byMark.length === 100 && byMark.every((m, k) => k === 0 || byMark[k - 1] <= m)
      && byMark[0] === 0, `${name}: sorted by mark`, byMark.join(' '));
    await tab.fill('#below', '10');
    await Promise.all([tab.waitForURL(/below=10/), tab.click('form.filter button')]);
    const below = await marks();
    check(below.length > 0 && below.every((m) => m < 10), `${name}: marks below 10`, below.join(' '));
    await tab.goto(`${page}?quiz=revision`, { waitUntil: 'networkidle' });
    await Promise.all([tab.waitForURL(/page=2/), tab.locator('nav.pager a', { hasText: 'Next' }).first().click()]);
    const second = await tab.locator('nav.pager span').first().textContent();
    check(second === '101\u2013120 of 120'
      && await tab.locator('table.students tbody tr').count() === 20,
      `${name}: the second page`, second);
    // A student's own view, through the link of the row.
    await Promise.all([tab.waitForURL(/student=[0-9a-f]+/),
      tab.click('table.students tbody th a >> nth=0')]);
    check(await tab.locator('table.student-attempts tbody tr').count() === 1
      && await tab.locator('table.student-answers tbody tr').count() === 13,
      `${name}: a student's own view`);

    // A phone's width: the page itself never scrolls sideways.
    await tab.setViewportSize({ width: 360, height: 740 });
    await tab.goto(page, { waitUntil: 'networkidle' });
    const wide = await tab.evaluate(() => document.documentElement.scrollWidth);
    check(wide <= 360, `${name}: fits a phone's width`, `scrollWidth ${wide}`);
    // Every row's name, mark and questions, and each question's flag in the
    // item analysis, are in view without scrolling a table sideways.
    const overflow = await tab.evaluate(() => ['table.students', 'table.items'].map((table) => {
      const box = document.querySelector(table).parentElement;
      return box.scrollWidth - box.clientWidth;
    }));
    check(overflow.every((o) => o <= 0), `${name}: the students and the items need no sideways scrolling`,
      `${overflow.join(', ')} px`);
  } finally {
    await context.close();
  }

  // axe-core, injected past the page's own policy (which rightly forbids any script).
  const axeContext = await browser.newContext({
    httpCredentials: teacher, ignoreHTTPSErrors: true, bypassCSP: true,
  });
  try {
    await axeClean(await axeContext.newPage(), name, page, [1000, 360]);
  } finally {
    await axeContext.close();
  }
}

async function axeClean(tab, name, url, widths) {
  for (const width of widths) {
    await tab.setViewportSize({ width, height: 800 });
    await tab.goto(url, { waitUntil: 'networkidle' });
    await tab.addScriptTag({ content: axeSource });
    const result = await tab.evaluate(() => window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    }));
    const found = result.violations.map((v) => `${v.id} (${v.nodes.length}): ${v.help}`);
    check(found.length === 0, `${name}: axe-core, WCAG 2.1 A and AA, ${width} px wide`,
      found.join('; '));
  }
}

async function visitInFrench(browser, name, url) {
  const page = `${url}/quiz/results/`;
  const context = await browser.newContext({
    httpCredentials: teacher, ignoreHTTPSErrors: true, locale: 'fr-FR',
    extraHTTPHeaders: { 'Accept-Language': 'fr-FR,fr;q=0.9,en;q=0.5' },
    viewport: { width: 1000, height: 900 },
  });
  try {
    const tab = await context.newPage();
    await tab.goto(page, { waitUntil: 'networkidle' });
    check(await tab.getAttribute('html', 'lang') === 'fr'
      && await tab.locator('h1').textContent() === 'R\u00e9sultats des questionnaires',
    `${name}: the page in French for a French browser`);
    const question = tab.locator('table.questions th.question',
      { hasText: '1. Quel est le plus long fleuve de France ?' });
    check(await question.count() === 1, `${name}, in French: question 1 by its words`);
    const loire = tab.locator('table.questions li.right', { hasText: 'La Loire' });
    check(await loire.count() === 1
      && await loire.locator('span.mark').getAttribute('title') === 'r\u00e9ponse juste',
    `${name}, in French: La Loire marked right`, await loire.allTextContents().then((t) => t.join()));
    const ambiguous = tab.locator('tr', { hasText: 'Montpellier' })
      .filter({ hasText: '\u00ab\u202fproposition ambigu\u00eb\u202f?\u202f\u00bb' });
    check(await ambiguous.count() === 1, `${name}, in French: Montpellier flagged`);
    const header = await tab.locator('table.questions thead').first().textContent();
    check(header.includes('R\u00e9ponses donn\u00e9es'), `${name}, in French: the table's heads`,
      header);
    // The mean mark with the decimal comma, the colon with its no-break space.
    const mean = await tab.locator('section.quiz dl.figures dd').nth(3).textContent();
    check(/^\d+,\d$/.test(mean), `${name}, in French: the decimal comma`, mean);
    const downloads = await tab.locator('p.downloads').textContent();
    check(downloads.startsWith('T\u00e9l\u00e9charger\u00a0:'), `${name}, in French: the typography`,
      JSON.stringify(downloads.slice(0, 20)));

    // The revision quiz sorted by mark, highest first, its second page: the
    // link to English keeps all of it.
    await tab.goto(`${page}?quiz=revision&sort=mark&order=desc&page=2`, { waitUntil: 'networkidle' });
    const frenchPager = await tab.locator('nav.pager span').first().textContent();
    check(frenchPager === '101\u2013120 sur 120', `${name}, in French: the pager`, frenchPager);
    const french = await tab.locator('table.students tbody td.mark').allTextContents();
    await Promise.all([tab.waitForURL(/lang=en/),
      tab.click('p.languages a[hreflang="en"]')]);
    const address = new URL(tab.url());
    check(['quiz', 'sort', 'order', 'page'].every((k) => address.searchParams.has(k))
      && address.searchParams.get('page') === '2' && address.searchParams.get('order') === 'desc',
    `${name}: the switch to English keeps the view`, tab.url());
    check(await tab.getAttribute('html', 'lang') === 'en'
      && await tab.locator('h1').textContent() === 'Quiz report',
    `${name}: English after the switch, whatever the browser prefers`);
    const english = await tab.locator('table.students tbody td.mark').allTextContents();
    // The same rows, each mark with the point the server's settings give.
    check(english.length === 20 && english.every((m, k) => m === french[k].replace(',', '.')),
      `${name}: the same rows in English`, `${french.join(' ')} / ${english.join(' ')}`);
    // The English page's own links keep English (the browser still asks for French).
    await Promise.all([tab.waitForURL(/page=1/),
      tab.locator('nav.pager a', { hasText: 'First' }).first().click()]);
    check(await tab.getAttribute('html', 'lang') === 'en', `${name}: English kept by the pager`);
  } finally {
    await context.close();
  }
  const axeContext = await browser.newContext({
    httpCredentials: teacher, ignoreHTTPSErrors: true, bypassCSP: true, locale: 'fr-FR',
    extraHTTPHeaders: { 'Accept-Language': 'fr' },
  });
  try {
    await axeClean(await axeContext.newPage(), `${name}, in French`, page, [1000, 360]);
  } finally {
    await axeContext.close();
  }
}

const servers = process.argv.slice(2).map((arg) => {
  const k = arg.indexOf('=');
  return { name: arg.slice(0, k), url: arg.slice(k + 1) };
});
let browser = null;
try {
  browser = await launchChromium();
  for (const server of servers) {
    try {
      await visit(browser, server.name, server.url);
      await visitInFrench(browser, server.name, server.url);
    } catch (err) {
      check(false, `${server.name}: the results page in the browser`, String(err));
    }
  }
} catch (err) {
  check(false, 'headless Chromium starts', String(err));
} finally {
  if (browser) await browser.close();
}
console.log(`results browser: ${counts.passed} passed, ${counts.failed} failed`);
process.exit(counts.failed ? 1 : 0);
