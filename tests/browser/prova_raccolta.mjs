// Controlli nel browser della pagina di una raccolta vera (genera_raccolta_viaggi:
// 2004 foto, 15 paesi, sei anni, casa in Italia), su una scrivania e su un
// telefono: nulla di quel che la pagina apre sta sotto il pannello o i
// controlli, la striscia si guida con la tastiera, i viaggi in casa si
// raccolgono, "solo" lascia un anno, il tema scuro, i titoli in italiano.
// Uso: node prova_raccolta.mjs PAGINA
import assert from 'node:assert/strict';
import { avviaBrowser } from './chromium.mjs';
import { apri, inquadraCon, vista } from './scheda_mappa.mjs';

const [pagina] = process.argv.slice(2);
// Le due misure, con lo zoom a cui il mondo riempie la larghezza della mappa.
const SCHERMI = [
  { nome: 'scrivania', viewport: { width: 1366, height: 768 }, zoomMinimo: 3, stretto: false },
  { nome: 'telefono', viewport: { width: 390, height: 844 }, zoomMinimo: 1, stretto: true },
];
const TOKYO = [35.6762, 139.6503];

// I rettangoli di pannello (se si vede) e controlli, e quelli di altri elementi.
async function rettangoli(scheda, altri = {}) {
  return scheda.evaluate((sel) => {
    const r = (e) => e.getBoundingClientRect().toJSON();
    const pannello = document.getElementById('pannello-statistiche');
    const ostacoli = [...document.querySelectorAll('.leaflet-control')].map(r).filter((b) => b.width && b.height);
    if (getComputedStyle(pannello).visibility !== 'hidden') ostacoli.push(r(pannello));
    const esito = { ostacoli, mappa: r(document.getElementById('mappa')) };
    for (const [nome, s] of Object.entries(sel)) esito[nome] = document.querySelector(s) && r(document.querySelector(s));
    return esito;
  }, altri);
}

function intersecano(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Il rettangolo è dentro la mappa e non tocca nessun ostacolo.
function scoperto(r, { ostacoli, mappa }, cosa) {
  assert.ok(r.left >= mappa.left && r.right <= mappa.right && r.top >= mappa.top && r.bottom <= mappa.bottom,
            `${cosa} fuori dalla mappa: ${JSON.stringify(r)}`);
  const sopra = ostacoli.filter((o) => intersecano(r, o));
  assert.deepEqual(sopra, [], `${cosa} sotto il pannello o un controllo: ${JSON.stringify(r)}`);
}

const listeChiuse = (scheda) => scheda.evaluate(() => [...document.querySelectorAll('#pannello-statistiche .lista-paesi')]
  .map((l) => l.classList.contains('nascosta')));

// Il nome della foto nel popup aperto, quando la sua cornice è caricata.
async function nomeNelPopup(scheda) {
  const cornice = scheda.locator('.leaflet-popup iframe');
  await cornice.waitFor();
  const frame = await (await cornice.elementHandle()).contentFrame();
  return frame.evaluate(() => document.querySelector('div div').textContent);
}

// I viaggi all'estero in testa, quelli in casa chiusi sotto una riga; i nomi
// accessibili separano le parti; una riga scelta inquadra il viaggio dove
// nulla lo copre; "Mostra tutte le foto" si ferma allo zoom minimo.
async function provaViaggi(browser, schermo) {
  const { contesto, scheda, errori } = await apri(browser, pagina, { viewport: schermo.viewport });
  await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
  const lista = await scheda.evaluate(() => {
    const l = document.getElementById('lista-viaggi-scroll');
    return { figli: [...l.children].map((d) => d.className), casa: l.querySelector('.riga-casa').textContent,
             dentro: l.querySelectorAll('.viaggi-casa > div').length, percorsi: window.mappaFoto.percorsi.length,
             paesi: [...l.querySelectorAll(':scope > .riga-mappa')].map((d) => d.children[1].textContent) };
  });
  assert.deepEqual(lista.figli, [...Array(13).fill('riga-mappa'), 'riga-casa', 'viaggi-casa']);
  assert.equal(lista.casa, '143 viaggi in 🇮🇹 Italia (casa)');
  assert.equal(lista.dentro + 13, lista.percorsi);
  assert.ok(!lista.paesi.includes('🇮🇹 Italia'), lista.paesi.join(' | '));
  // La riga di casa si apre e si chiude con clic, Invio e Spazio.
  const casa = scheda.locator('.riga-casa');
  const contenitore = scheda.locator('.viaggi-casa');
  for (const [azione, aperta] of [['clic', true], ['Enter', false], [' ', true], ['clic', false]]) {
    if (azione === 'clic') await casa.click();
    else {
      await casa.focus();
      await scheda.keyboard.press(azione);
    }
    assert.equal(await casa.getAttribute('aria-expanded'), String(aperta), `dopo ${azione}`);
    assert.equal(await contenitore.isVisible(), aperta, `dopo ${azione}`);
  }

  const nomi = await scheda.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('#pannello-statistiche [aria-label]')].map((e) => [e.getAttribute('aria-label'), true])));
  for (const nome of [
    '15 / 195 paesi, 7.7% del mondo, 2004 foto geolocalizzate', '7.450 km percorsi, in 156 viaggi rilevati',
    'Giappone, 120 foto', "Stati Uniti d'America, 100 foto",
    '20/09/2023 – 01/10/2023, Giappone, 120 foto, 629 km',
    '05/08/2019 – 12/08/2019, Spagna, Portogallo, 80 foto, 591 km',
    "01/08/2022 – 10/08/2022, Stati Uniti d'America, 100 foto, 1.695 km",
  ]) assert.ok(nomi[nome], `nome accessibile mancante: ${nome}`);

  // Il viaggio in Giappone: su un telefono il pannello si chiude, e ogni sua
  // foto (l'icona del marcatore) resta libera.
  await inquadraCon(scheda, () => scheda.locator('#lista-viaggi-scroll > .riga-mappa', { hasText: 'Giappone' }).click());
  if (schermo.stretto) assert.deepEqual(await listeChiuse(scheda), [true, true]);
  const icone = await scheda.evaluate(() => {
    const m = window.mappaFoto.mappa;
    const linea = window.mappaFoto.percorsi.find((p) => m.hasLayer(p));
    const c = m.getContainer().getBoundingClientRect();
    return linea.getLatLngs().map((p) => {
      const q = m.latLngToContainerPoint(p);
      return { lat: p.lat, left: c.left + q.x - 14, right: c.left + q.x + 14, top: c.top + q.y - 40, bottom: c.top + q.y };
    });
  });
  assert.equal(icone.length, 120);
  assert.ok(icone.every((i) => Math.abs(i.lat - 35.3) < 1), 'la linea mostrata non è quella del Giappone');
  const libero = await rettangoli(scheda);
  icone.forEach((r, i) => scoperto(r, libero, `foto ${i} del viaggio`));

  // Il popup di una di quelle foto, aperto col pannello aperto: su un telefono
  // il pannello si chiude, e nulla copre il popup.
  if (schermo.stretto) await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
  assert.deepEqual(await listeChiuse(scheda), [schermo.stretto, false]);
  await scheda.evaluate(() => {
    const c = window.mappaFoto.gruppi.find((g) => g.nome.includes('Giappone')).cluster[0];
    const m = c.getLayers()[0];
    c.zoomToShowLayer(m, () => m.openPopup());
  });
  await scheda.locator('.leaflet-popup iframe').waitFor();
  await scheda.waitForTimeout(350);
  if (schermo.stretto) assert.deepEqual(await listeChiuse(scheda), [true, true]);
  const conPopup = await rettangoli(scheda, { popup: '.leaflet-popup' });
  scoperto(conPopup.popup, conPopup, 'il popup col pannello aperto');
  await scheda.keyboard.press('Escape');
  await scheda.locator('.leaflet-popup').waitFor({ state: 'detached' });
  // Chiuso il popup, il pannello torna com'era.
  await scheda.waitForFunction((n) => document.querySelectorAll('#pannello-statistiche .lista-paesi.nascosta').length === n,
                               schermo.stretto ? 1 : 0);

  await inquadraCon(scheda, () => scheda.getByRole('button', { name: 'Mostra tutte le foto' }).click());
  assert.equal(await scheda.evaluate(() => window.mappaFoto.mappa.getZoom()), schermo.zoomMinimo);
  assert.deepEqual(errori, []);
  await contesto.close();
}

// La striscia di un cluster di Tokyo e il popup di una sua foto: né l'una né
// l'altro sotto pannello o controlli; le frecce portano il popup con la
// scelta; Escape chiude il popup, poi la striscia; su un telefono il pannello
// lascia il posto alla striscia e poi torna.
async function provaStriscia(browser, schermo) {
  const { contesto, scheda, errori } = await apri(browser, pagina, { viewport: schermo.viewport });
  if (!schermo.stretto) await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
  const primaLiberate = await listeChiuse(scheda);
  await vista(scheda, TOKYO, 12);
  await scheda.locator('.marker-cluster').first().click();
  const voci = scheda.locator('.striscia-foto .voce-striscia');
  assert.ok(await voci.count() > 10);
  if (schermo.stretto) {
    assert.equal(await scheda.locator('#pannello-statistiche').evaluate((p) => getComputedStyle(p).visibility), 'hidden');
    assert.deepEqual(await listeChiuse(scheda), [true, true]);
  }
  scoperto((await rettangoli(scheda, { s: '.striscia-foto' })).s, await rettangoli(scheda), 'la striscia');

  const titolo = (i) => voci.nth(i).getAttribute('title');
  await voci.nth(1).click();
  assert.equal(await nomeNelPopup(scheda), await titolo(1));
  // [tasto, voce scelta dopo il tasto]
  for (const [tasto, scelta] of [['ArrowRight', 2], ['ArrowRight', 3], ['ArrowLeft', 2]]) {
    await scheda.keyboard.press(tasto);
    await scheda.waitForFunction((t) => {
      const f = document.querySelector('.leaflet-popup iframe');
      return f && f.srcdoc.includes('>' + t + '<');
    }, await titolo(scelta));
    assert.equal(await voci.nth(scelta).getAttribute('aria-selected'), 'true');
    assert.equal(await nomeNelPopup(scheda), await titolo(scelta), `dopo ${tasto}`);
    // L'autopan finisce prima che si misuri.
    await scheda.waitForTimeout(350);
    const r = await rettangoli(scheda, { popup: '.leaflet-popup', striscia: '.striscia-foto' });
    scoperto(r.popup, r, `popup dopo ${tasto}`);
    assert.equal(intersecano(r.popup, r.striscia), false, `popup sulla striscia dopo ${tasto}`);
  }
  await scheda.keyboard.press('Escape');
  await scheda.locator('.leaflet-popup').waitFor({ state: 'detached' });
  assert.equal(await scheda.locator('.striscia-foto').count(), 1);
  await scheda.keyboard.press('Escape');
  assert.equal(await scheda.locator('.striscia-foto').count(), 0);
  await scheda.waitForFunction(() => getComputedStyle(document.getElementById('pannello-statistiche')).visibility === 'visible');
  assert.deepEqual(await listeChiuse(scheda), primaLiberate);
  assert.deepEqual(errori, []);
  await contesto.close();
}

// "solo 2022" lascia nei cluster i soli marcatori del 2022, "Tutti" li rimette.
async function provaAnni(browser, schermo) {
  const { contesto, scheda, errori } = await apri(browser, pagina, { viewport: schermo.viewport });
  if (schermo.stretto) await scheda.getByRole('button', { name: 'Anni', exact: true }).click();
  const anni = () => scheda.evaluate(() => {
    const conteggi = {};
    const anno = window.mappaFoto.campo.anno;
    for (const g of window.mappaFoto.gruppi) for (const c of g.cluster) for (const m of c.getLayers())
      conteggi[m.record[anno]] = (conteggi[m.record[anno]] || 0) + 1;
    return conteggi;
  });
  const tutti = await anni();
  assert.deepEqual(Object.keys(tutti), ['0', '2019', '2020', '2021', '2022', '2023', '2024']);
  await scheda.getByRole('button', { name: 'Solo 2022' }).click();
  assert.deepEqual(await anni(), { 2022: tutti[2022] });
  await scheda.getByRole('button', { name: 'Tutti' }).click();
  assert.deepEqual(await anni(), tutti);
  assert.deepEqual(errori, []);
  await contesto.close();
}

// Col tema scuro del sistema i controlli aggiunti, la striscia e la cornice del
// popup si fanno scuri, il pannello resta com'è; col tema chiaro restano chiari.
async function provaTema(browser, schermo) {
  for (const tema of ['dark', 'light']) {
    const { contesto, scheda, errori } = await apri(browser, pagina, { viewport: schermo.viewport, colorScheme: tema });
    await vista(scheda, TOKYO, 12);
    await scheda.locator('.marker-cluster').first().click();
    await scheda.locator('.striscia-foto .voce-striscia').first().click();
    await scheda.locator('.leaflet-popup iframe').waitFor();
    const colori = await scheda.evaluate(() => Object.fromEntries(
      ['.filtro-anni', '.controllo-tutte a', '.leaflet-control-layers', '.leaflet-control-zoom a', '.striscia-foto',
       '.leaflet-popup-content-wrapper', '#pannello-statistiche']
        .map((s) => [s, getComputedStyle(document.querySelector(s)).backgroundColor])));
    const pannello = colori['#pannello-statistiche'];
    delete colori['#pannello-statistiche'];
    assert.equal(pannello, 'rgba(255, 255, 255, 0.95)', tema);
    for (const [sel, colore] of Object.entries(colori)) {
      const [r, g, b] = colore.match(/[\d.]+/g).map(Number);
      const luce = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
      assert.ok(tema === 'dark' ? luce < 0.3 : luce > 0.7, `${tema}: ${sel} ha lo sfondo ${colore}`);
    }
    assert.deepEqual(errori, []);
    await contesto.close();
  }
}

// Ogni controllo ha un titolo, in italiano.
async function provaTitoli(browser, schermo) {
  const { contesto, scheda, errori } = await apri(browser, pagina, { viewport: schermo.viewport });
  await vista(scheda, TOKYO, 12);
  await scheda.locator('.marker-cluster').first().click();
  await scheda.locator('.striscia-foto .voce-striscia').first().click();
  await scheda.locator('.leaflet-popup iframe').waitFor();
  // I collegamenti dei crediti non sono controlli, ma nemmeno loro hanno titoli inglesi.
  const titoli = await scheda.evaluate(() => [...document.querySelectorAll(
    '.leaflet-control:not(.leaflet-control-attribution) :is(a, button), .striscia-foto button, ' +
    '.leaflet-popup-close-button, #pannello-statistiche [role=button], .leaflet-control-attribution [title]')]
    .map((e) => [e.className || e.tagName, e.title]));
  assert.ok(titoli.length > 20);
  for (const [elemento, titolo] of titoli) {
    assert.ok(titolo, `${elemento} senza titolo`);
    assert.ok(!/^(Layers|Zoom in|Zoom out|Close popup)$|JavaScript library/.test(titolo), `${elemento}: ${titolo}`);
  }
  assert.equal(await scheda.locator('.leaflet-control-layers-toggle').getAttribute('title'), 'Livelli');
  assert.deepEqual(errori, []);
  await contesto.close();
}

const browser = await avviaBrowser();
try {
  for (const schermo of SCHERMI)
    for (const prova of [provaViaggi, provaStriscia, provaAnni, provaTitoli]) {
      try {
        await prova(browser, schermo);
      } catch (e) {
        e.message = `${schermo.nome}, ${prova.name}: ${e.message}`;
        throw e;
      }
    }
  await provaTema(browser, SCHERMI[1]);
} finally {
  await browser.close();
}
console.log('prove della raccolta superate');
