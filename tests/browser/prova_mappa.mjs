// Controlli nel browser delle pagine scritte dal programma, con la rete bloccata.
// Uso: node prova_mappa.mjs PAGINA_NORMALE PAGINA_GRANDE PAGINA_ORIGINALI PAGINA_ORIGINALI_ALTROVE PAGINA_STRISCIA
//        POPUP_ATTESO
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { avviaBrowser } from './chromium.mjs';
import { apri, mostraMarcatore, vista } from './scheda_mappa.mjs';

const [paginaNormale, paginaGrande, paginaOriginali, paginaAltrove, paginaStriscia, popupAtteso] = process.argv.slice(2);
// "/" non può stare nel nome di un file: al suo posto la barra rovesciata.
const NOME_MARKUP = `<b>x<\\b>&'".jpg`;
const NOME_OSTILE = '<img src=x onerror=alert(1)>.jpg';

// Il frammento che il programma compone per una foto ("": campo assente), con la
// sorgente dell'immagine letta nella cornice.
function frammentoAtteso(nome, codicePaese, paese, data, sorgente) {
  return execFileSync(popupAtteso, [nome, codicePaese, paese, data, sorgente], { encoding: 'utf8' });
}

// Clic sul marcatore e lettura della cornice del popup che si apre.
async function apriPopup(scheda, tooltip) {
  await scheda.evaluate(() => { window.mappaFoto.mappa.closePopup(); });
  await scheda.locator('.leaflet-popup').waitFor({ state: 'detached' });
  const punto = await mostraMarcatore(scheda, tooltip);
  await scheda.mouse.move(punto.x, punto.y);
  const testoTooltip = await scheda.locator('.leaflet-tooltip').last().textContent();
  await scheda.mouse.click(punto.x, punto.y);
  const cornice = scheda.locator('.leaflet-popup iframe');
  await cornice.waitFor();
  const attributi = await cornice.evaluate((f) => ({
    sandbox: f.getAttribute('sandbox'), larghezza: f.getAttribute('width'), altezza: f.getAttribute('height'),
  }));
  const srcdoc = await cornice.evaluate((f) => f.srcdoc);
  const frame = await (await cornice.elementHandle()).contentFrame();
  await frame.waitForFunction(() => {
    const img = document.querySelector('img');
    return img && img.complete;
  });
  const contenuto = await frame.evaluate(() => ({
    righe: [...document.querySelectorAll('div div')].map((d) => d.textContent),
    elementi: [...document.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()),
    src: document.querySelector('img').getAttribute('src'),
    larghezzaImmagine: document.querySelector('img').naturalWidth,
  }));
  return { testoTooltip, attributi, srcdoc, ...contenuto };
}

async function provaNormale(browser) {
  const { contesto, scheda, errori } = await apri(browser, paginaNormale);

  // Gruppi nell'ordine dei nomi, il gruppo senza paese per ultimo, marcatori = conteggio.
  const gruppi = await scheda.evaluate(() => window.mappaFoto.gruppi.map((g) => {
    const d = document.createElement('div');
    d.innerHTML = g.nome;
    return { nome: d.textContent, marcatori: g.cluster.reduce((n, c) => n + c.getLayers().length, 0) };
  }));
  assert.deepEqual(gruppi, [
    { nome: '🇫🇷 Francia (2)', marcatori: 2 },
    { nome: '🇮🇹 Italia (4)', marcatori: 4 },
    { nome: '📍 Paese non riconosciuto', marcatori: 1 },
  ]);

  // Selettore dei livelli chiuso, con i due livelli di base e i gruppi in ordine.
  const selettore = scheda.locator('.leaflet-control-layers');
  assert.equal(await selettore.evaluate((e) => e.classList.contains('leaflet-control-layers-expanded')), false);
  assert.equal(await scheda.locator('.leaflet-control-layers-list').isVisible(), false);
  const voci = await scheda.locator('.leaflet-control-layers-list label').evaluateAll(
    (etichette) => etichette.map((e) => [e.textContent.trim(), e.querySelector('input').checked]));
  assert.deepEqual(voci, [
    ['Mappa classica', true], ['Mappa chiara', false],
    ['🇫🇷 Francia (2)', true], ['🇮🇹 Italia (4)', true], ['📍 Paese non riconosciuto', true],
    ['Paesi visitati', true],
  ]);

  // Popup: anteprima caricata, nome con markup mostrato alla lettera, paese e data.
  const popup = await apriPopup(scheda, NOME_MARKUP);
  assert.equal(popup.testoTooltip, NOME_MARKUP);
  assert.deepEqual(popup.attributi, { sandbox: 'allow-same-origin', larghezza: '310', altezza: '360' });
  assert.ok(popup.src.startsWith('data:image/jpeg;base64,'));
  assert.ok(popup.larghezzaImmagine > 0, 'anteprima non caricata');
  assert.equal(popup.righe[0], NOME_MARKUP);
  assert.equal(popup.righe[1], '🇮🇹 Italia');
  assert.equal(popup.righe.length, 3);
  assert.deepEqual([...new Set(popup.elementi)].sort(), ['body', 'div', 'head', 'html', 'img']);
  // La cornice porta, byte per byte, il frammento che il programma compone: con
  // la riga vuota in testa, le righe di soli spazi di paese e data assenti, e un
  // nome con virgolette e barra rovesciata.
  assert.equal(popup.srcdoc, frammentoAtteso(NOME_MARKUP, 'IT', 'Italia', '02/05/2023 11:00', popup.src));
  const oceano = await apriPopup(scheda, 'oceano.jpg');
  assert.equal(oceano.srcdoc, frammentoAtteso('oceano.jpg', '', '', '', oceano.src));

  // Nome e data EXIF ostili: testo, nessun elemento in più, nessuno script.
  const ostile = await apriPopup(scheda, NOME_OSTILE);
  assert.equal(ostile.testoTooltip, NOME_OSTILE);
  assert.equal(ostile.righe[0], NOME_OSTILE);
  assert.equal(ostile.righe[2], '</script><script>alert(2)</script>');
  assert.deepEqual([...new Set(ostile.elementi)].sort(), ['body', 'div', 'head', 'html', 'img']);
  assert.equal(ostile.srcdoc,
               frammentoAtteso(NOME_OSTILE, 'IT', 'Italia', '</script><script>alert(2)</script>', ostile.src));
  assert.equal(await scheda.locator('img[src="x"]').count(), 0);
  const nonValido = await apriPopup(scheda, 'caff\uFFFD.jpg');
  assert.equal(nonValido.righe[0], 'caff\uFFFD.jpg');

  // Pannello: le due intestazioni aprono e chiudono le loro liste con le frecce giuste.
  const stato = () => scheda.evaluate(() => ({
    paesi: !document.getElementById('lista-paesi-scroll').classList.contains('nascosta'),
    frecciaPaesi: document.getElementById('freccia-toggle').textContent,
    viaggi: !document.getElementById('lista-viaggi-scroll').classList.contains('nascosta'),
    frecciaViaggi: document.getElementById('freccia-toggle-viaggi').textContent,
  }));
  await scheda.keyboard.press('Escape');
  assert.deepEqual(await stato(), { paesi: true, frecciaPaesi: '▲', viaggi: false, frecciaViaggi: '▼' });
  const [intestazionePaesi, intestazioneViaggi] = await scheda.locator('#pannello-statistiche .intestazione').all();
  await intestazionePaesi.click();
  assert.deepEqual(await stato(), { paesi: false, frecciaPaesi: '▼', viaggi: false, frecciaViaggi: '▼' });
  await intestazioneViaggi.click();
  assert.deepEqual(await stato(), { paesi: false, frecciaPaesi: '▼', viaggi: true, frecciaViaggi: '▲' });
  await intestazionePaesi.click();
  assert.deepEqual(await stato(), { paesi: true, frecciaPaesi: '▲', viaggi: true, frecciaViaggi: '▲' });
  assert.equal(await scheda.locator('#lista-paesi-scroll > div').count(), 2);
  assert.equal(await scheda.locator('#lista-viaggi-scroll > div').count(), 2);

  assert.deepEqual(errori, []);
  await contesto.close();
}

async function provaGrande(browser) {
  const { contesto, scheda, errori } = await apri(browser, paginaGrande);
  const totale = await scheda.evaluate(() => window.mappaFoto.gruppi.reduce(
    (n, g) => n + g.cluster.reduce((k, c) => k + c.getLayers().length, 0), 0));
  assert.equal(totale, 1201);
  const popup = await apriPopup(scheda, 'g0000.jpg');
  // La pagina si chiama "v #1 100%?&'è.html": la cartella nell'indirizzo è codificata.
  assert.ok(popup.larghezzaImmagine > 0, 'anteprima esterna non caricata: ' + popup.src);
  assert.match(popup.src, /^v%20%231%20100%25%3F%26%27%C3%A8_foto\/\d{6}\.jpg$/);
  assert.equal(popup.srcdoc, frammentoAtteso('g0000.jpg', 'IT', 'Italia', '', popup.src));

  // Anche la striscia di un cluster prende le anteprime dalla cartella: il
  // cluster più grande fra quelli che la aprono, a uno zoom con cluster piccoli.
  await scheda.evaluate(() => { window.mappaFoto.mappa.closePopup(); });
  await vista(scheda, [44.9, 10.75], 9);
  const conteggi = await scheda.locator('.marker-cluster').evaluateAll(
    (k) => k.map((x) => Number(x.textContent.trim())));
  const scelto = conteggi.reduce((m, n, i) => (n <= 50 && (m < 0 || n > conteggi[m]) ? i : m), -1);
  assert.ok(scelto >= 0, 'nessun cluster da striscia: ' + conteggi);
  await scheda.locator('.marker-cluster').nth(scelto).click();
  const immagini = scheda.locator('.striscia-foto img');
  assert.equal(await immagini.count(), conteggi[scelto]);
  await scheda.waitForFunction(() => {
    const caricate = [...document.querySelectorAll('.striscia-foto img[src]')];
    return caricate.length > 0 && caricate.every((i) => i.complete);
  });
  const anteprime = await immagini.evaluateAll((lista) => {
    const r = document.querySelector('.striscia-foto').getBoundingClientRect();
    return lista.map((i) => {
      const b = i.getBoundingClientRect();
      return { src: i.getAttribute('src'), larghezza: i.naturalWidth,
               inVista: b.right > r.left && b.left < r.right };
    });
  });
  const inVista = anteprime.filter((a) => a.inVista);
  assert.ok(inVista.length > 0);
  for (const a of inVista) {
    assert.match(a.src ?? '', /^v%20%231%20100%25%3F%26%27%C3%A8_foto\/\d{6}\.jpg$/);
    assert.ok(a.larghezza > 0, 'anteprima della striscia non caricata: ' + a.src);
  }
  assert.deepEqual(errori, []);
  await contesto.close();
}

// Ogni popup ha sotto la cornice "Apri la foto": l'indirizzo, relativo alla
// pagina e codificato, porta al file originale, in una scheda nuova; il TIFF ha
// la nota sul formato. Vale per la pagina nella cartella e per quella altrove.
async function provaOriginali(browser, pagina, cartellaFoto) {
  const { contesto, scheda, errori } = await apri(browser, pagina);
  const attesi = [
    // [tooltip, file dalla cartella delle foto, href scritto se la pagina è nella cartella, nota]
    ['a b.jpg', 'a b.jpg', 'a%20b.jpg', ''],
    ['x#1 100%.jpg', 'x#1 100%.jpg', 'x%231%20100%25.jpg', ''],
    ['caff\u00e8.jpg', 'sotto #2/caff\u00e8.jpg', 'sotto%20%232/caff%C3%A8.jpg', ''],
    ['t.tif', 't.tif', 't.tif', 'formato non visibile nel browser'],
  ];
  const nellaCartella = dirname(pagina) === cartellaFoto;
  for (const [tooltip, file, href, nota] of attesi) {
    await apriPopup(scheda, tooltip);
    const collegamento = await scheda.locator('.leaflet-popup .apri-foto').evaluate((riga) => {
      const a = riga.querySelector('a');
      const n = riga.querySelector('.nota-formato');
      return { testo: a.textContent, scritto: a.getAttribute('href'), risolto: a.href, target: a.target,
               rel: a.rel, nota: n ? n.textContent : '' };
    });
    assert.equal(collegamento.testo, 'Apri la foto');
    assert.equal(collegamento.target, '_blank');
    assert.equal(collegamento.rel, 'noopener');
    assert.equal(collegamento.nota, nota, tooltip);
    if (nellaCartella) assert.equal(collegamento.scritto, href);
    else assert.ok(collegamento.scritto.startsWith('../'), collegamento.scritto);
    assert.ok(!/[ #]|%(?![0-9A-F]{2})/.test(collegamento.scritto), 'non codificato: ' + collegamento.scritto);
    const percorso = fileURLToPath(collegamento.risolto);
    assert.equal(percorso, join(cartellaFoto, file));
    assert.ok(statSync(percorso).isFile(), percorso);
  }
  assert.deepEqual(errori, []);
  await contesto.close();
}

// Il clic sul cluster di 30 foto apre la striscia: 30 anteprime dalla più
// recente, solo quelle in vista caricate; le frecce spostano la scelta, il
// clic su un'anteprima apre il popup di quella foto, Escape chiude il popup e
// poi la striscia.
async function provaStriscia(browser) {
  const { contesto, scheda, errori } = await apri(browser, paginaStriscia);
  const cluster = scheda.locator('.marker-cluster');
  assert.equal(await cluster.count(), 1);
  assert.equal((await cluster.textContent()).trim(), '30');
  // Anche Invio sul cluster apre la striscia, ed Escape la chiude.
  await cluster.focus();
  await scheda.keyboard.press('Enter');
  const voci = scheda.locator('.striscia-foto .voce-striscia');
  assert.equal(await voci.count(), 30);
  await scheda.keyboard.press('Escape');
  assert.equal(await scheda.locator('.striscia-foto').count(), 0);
  await cluster.click();
  assert.equal(await voci.count(), 30);
  // s{i} ha il giorno (7 i) mod 30 + 1: in ordine dal 30 gennaio all'1.
  const attese = [];
  for (let giorno = 30; giorno >= 1; giorno--) {
    const i = [...Array(30).keys()].find((k) => (k * 7) % 30 + 1 === giorno);
    attese.push([`s${String(i).padStart(2, '0')}.jpg`, `${String(giorno).padStart(2, '0')}/01/2022 10:00`]);
  }
  const lette = await voci.evaluateAll((b) => b.map((x) => [x.title, x.querySelector('.data-striscia').textContent]));
  assert.deepEqual(lette, attese);
  await scheda.waitForFunction(() => document.querySelector('.striscia-foto img').complete &&
    document.querySelector('.striscia-foto img').naturalWidth > 0);
  const caricate = await scheda.locator('.striscia-foto img[src]').count();
  assert.ok(caricate > 0 && caricate < 30, `anteprime caricate: ${caricate}`);
  const scelta = () => voci.evaluateAll((b) => b.findIndex((x) => x.getAttribute('aria-selected') === 'true'));
  assert.equal(await scelta(), 0);
  await scheda.keyboard.press('ArrowRight');
  await scheda.keyboard.press('ArrowRight');
  assert.equal(await scelta(), 2);
  await scheda.keyboard.press('ArrowLeft');
  assert.equal(await scelta(), 1);
  await voci.nth(3).click();
  const cornice = scheda.locator('.leaflet-popup iframe');
  await cornice.waitFor();
  const frame = await (await cornice.elementHandle()).contentFrame();
  assert.equal(await frame.evaluate(() => document.querySelector('div div').textContent), attese[3][0]);
  assert.equal(await scelta(), 3);
  // Escape chiude prima il popup, poi la striscia.
  await scheda.keyboard.press('Escape');
  await scheda.locator('.leaflet-popup').waitFor({ state: 'detached' });
  assert.equal(await scheda.locator('.striscia-foto').count(), 1);
  await scheda.keyboard.press('Escape');
  assert.equal(await scheda.locator('.striscia-foto').count(), 0);
  assert.deepEqual(errori, []);
  await contesto.close();
}

const browser = await avviaBrowser();
try {
  await provaNormale(browser);
  await provaGrande(browser);
  await provaOriginali(browser, paginaOriginali, dirname(paginaOriginali));
  await provaOriginali(browser, paginaAltrove, dirname(paginaOriginali));
  await provaStriscia(browser);
} finally {
  await browser.close();
}
console.log('prove nel browser superate');
