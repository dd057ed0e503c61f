// Controlli nel browser della mappa di viaggio, con la rete bloccata: contorni dei
// paesi sotto le tile, paesi visitati, linee dei viaggi, righe del pannello,
// "Mostra tutte le foto", tastiera e schermo di un telefono.
// e filtro degli anni.
// Uso: node prova_viaggio.mjs PAGINA_NORMALE PAGINA_ANNI (le cartelle "normale" e "anni" delle prove)
import assert from 'node:assert/strict';
import { avviaBrowser } from './chromium.mjs';
import { apri, inquadraCon, mostraMarcatore, vista } from './scheda_mappa.mjs';

const [pagina, paginaAnni] = process.argv.slice(2);
const FOTO = {
  roma: [41.9028, 12.4964], milano: [45.4642, 9.19], firenze: [43.7696, 11.2558], napoli: [40.8518, 14.2681],
  parigi: [48.8566, 2.3522], lione: [45.764, 4.8357], oceano: [10.0, -40.0],
};
// I viaggi dal più recente, con le foto in ordine di data (firenze ha una data illeggibile).
const VIAGGI = [[FOTO.parigi, FOTO.lione], [FOTO.roma, FOTO.milano, FOTO.napoli]];

// Il colore [r, g, b, a] del canvas scelto nel punto (lat, lon).
async function pixel(scheda, selettoreCanvas, posizione) {
  return scheda.evaluate(([sel, p]) => {
    const canvas = document.querySelector(sel);
    const mappa = window.mappaFoto.mappa;
    const punto = mappa.latLngToContainerPoint(p);
    const c = mappa.getContainer().getBoundingClientRect();
    const r = canvas.getBoundingClientRect();
    const x = Math.round((c.left + punto.x - r.left) * canvas.width / r.width);
    const y = Math.round((c.top + punto.y - r.top) * canvas.height / r.height);
    return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data);
  }, [selettoreCanvas, posizione]);
}

async function inVista(scheda, posizioni) {
  return scheda.evaluate((p) => p.every((x) => window.mappaFoto.mappa.getBounds().contains(x)), posizioni);
}

function esadecimale(rgb) {
  return '#' + rgb.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('');
}

async function provaContorniEVisitati(browser) {
  const { contesto, scheda, errori } = await apri(browser, pagina);
  // Il pane dei contorni sta sotto quello delle tile.
  const piani = await scheda.evaluate(() => {
    const m = window.mappaFoto.mappa;
    return [Number(m.getPane('contorni').style.zIndex), Number(getComputedStyle(m.getPane('tilePane')).zIndex)];
  });
  assert.ok(piani[0] < piani[1], `pane dei contorni ${piani[0]} non sotto le tile ${piani[1]}`);

  // Topologia: i vicini citano lo stesso arco, percorso nei due versi; un'enclave
  // è il buco del paese che la contiene.
  const comuni = await scheda.evaluate(() => {
    const archi = (cc) => new Set(CONTORNI_PAESI.paesi[cc].flat(2));
    const condivisi = (a, b) => [...archi(a)].filter((x) => archi(b).has(~x)).length;
    return [condivisi('FR', 'IT'), condivisi('FR', 'ES'), condivisi('IT', 'SM'), condivisi('ZA', 'LS')];
  });
  assert.ok(comuni.every((n) => n > 0), `archi comuni: ${comuni}`);

  // Dentro l'Italia la terra è disegnata, opaca; in mezzo all'oceano il canvas è
  // vuoto e si vede il mare dello sfondo.
  await vista(scheda, [42.6, 12.8], 6);
  const terra = await pixel(scheda, '.leaflet-contorni-pane canvas', [42.6, 12.8]);
  assert.equal(terra[3], 255, `terra non disegnata: ${terra}`);
  await vista(scheda, [20, -45], 6);
  const mare = await pixel(scheda, '.leaflet-contorni-pane canvas', [20, -45]);
  assert.equal(mare[3], 0, `mare coperto: ${mare}`);
  const sfondo = await scheda.evaluate(() => getComputedStyle(window.mappaFoto.mappa.getContainer()).backgroundColor);
  assert.notEqual(sfondo, `rgb(${terra[0]}, ${terra[1]}, ${terra[2]})`);
  // I contorni sono di terra: i mari chiusi e i golfi dentro la scatola di un
  // paese restano mare, come l'oceano; isole e penisole sono terra.
  const luoghi = [
    ['Mar Tirreno', [40.0, 12.0], false], ['Mar Adriatico', [43.0, 14.9], false], ['Mar Ligure', [43.8, 8.8], false],
    ['Mar Ionio', [37.0, 18.5], false], ['Baia di Hudson', [60, -85], false], ['Golfo del Messico', [25, -90], false],
    ['Mar Nero', [43.3, 34.0], false], ['Sardegna', [40.1, 9.0], true], ['Sicilia', [37.5, 14.0], true],
    ['Puglia', [40.9, 16.6], true], ['Labrador', [54, -64], true],
  ];
  for (const [nome, posizione, aTerra] of luoghi) {
    await vista(scheda, posizione, 6);
    const colore = await pixel(scheda, '.leaflet-contorni-pane canvas', posizione);
    assert.equal(colore[3], aTerra ? 255 : 0, `${nome}: ${colore}`);
  }

  // "Paesi visitati": ultimo del selettore e acceso; ogni paese col colore dei
  // suoi marcatori, trasparente, sopra le tile e sotto i marcatori.
  const voci = await scheda.locator('.leaflet-control-layers-overlays label').evaluateAll(
    (etichette) => etichette.map((e) => [e.textContent.trim(), e.querySelector('input').checked]));
  assert.deepEqual(voci.at(-1), ['Paesi visitati', true]);
  const colori = await scheda.evaluate(() => {
    const fill = (svg) => /fill="(#[0-9a-f]{6})" stroke/.exec(svg)[1];
    const dati = JSON.parse(document.getElementById('dati-mappa').textContent);
    return {
      marcatori: dati.gruppi.filter((g) => g[3])
        .map((g) => [g[3][0], fill(dati.icone[g[2][0][0][dati.campi.indexOf('icona')]])]),
      visitati: window.mappaFoto.visitati.getLayers().map((l) => [l.paese, l.options.fillColor]),
    };
  });
  assert.deepEqual(colori.visitati, [['FR', colori.marcatori[0][1]], ['IT', colori.marcatori[1][1]]]);
  assert.deepEqual(colori.marcatori.map((c) => c[0]), ['FR', 'IT']);
  const piano = await scheda.evaluate(() => {
    const m = window.mappaFoto.mappa;
    const z = (p) => Number(getComputedStyle(m.getPane(p)).zIndex);
    return { visitati: z(window.mappaFoto.visitati.getLayers()[0].options.pane), tile: z('tilePane'), marcatori: z('markerPane') };
  });
  assert.ok(piano.tile < piano.visitati && piano.visitati < piano.marcatori, JSON.stringify(piano));

  // Sull'Italia, lontano dalle foto, il canvas dei visitati ha il colore del gruppo.
  const basilicata = [40.5, 16.2];
  await vista(scheda, basilicata, 6);
  const tinta = await pixel(scheda, '.leaflet-overlay-pane canvas', basilicata);
  const atteso = colori.marcatori[1][1];
  assert.ok(tinta[3] > 50 && tinta[3] < 140, `trasparenza dei visitati: ${tinta}`);
  for (let i = 0; i < 3; i++)
    assert.ok(Math.abs(tinta[i] - parseInt(atteso.slice(1 + 2 * i, 3 + 2 * i), 16)) <= 4,
              `colore ${esadecimale(tinta)} invece di ${atteso}`);
  // Nel Tirreno, dentro la scatola dell'Italia, nessuna tinta.
  await vista(scheda, [40.0, 12.0], 6);
  assert.equal((await pixel(scheda, '.leaflet-overlay-pane canvas', [40.0, 12.0]))[3], 0, 'Tirreno colorato');
  // Alle scale delle strade la tinta sbiadisce, fino a sparire.
  await vista(scheda, basilicata, 10);
  const sbiadita = await pixel(scheda, '.leaflet-overlay-pane canvas', basilicata);
  assert.ok(sbiadita[3] > 0 && sbiadita[3] < tinta[3] * 0.7, `allo zoom 10: ${sbiadita}, allo zoom 6: ${tinta}`);
  await vista(scheda, basilicata, 13);
  assert.equal((await pixel(scheda, '.leaflet-overlay-pane canvas', basilicata))[3], 0, 'tinta allo zoom 13');
  await vista(scheda, basilicata, 6);
  // Passandoci sopra: nome e conteggio del gruppo.
  const schermo = await scheda.evaluate((p) => {
    const punto = window.mappaFoto.mappa.latLngToContainerPoint(p);
    const c = window.mappaFoto.mappa.getContainer().getBoundingClientRect();
    return { x: c.left + punto.x, y: c.top + punto.y };
  }, basilicata);
  await scheda.mouse.move(schermo.x, schermo.y);
  await scheda.mouse.move(schermo.x + 3, schermo.y + 2);
  assert.equal(await scheda.locator('.leaflet-tooltip').last().textContent(), '🇮🇹 Italia (4)');

  // Il credito dei dati dei paesi c'è con l'una e con l'altra base.
  const crediti = () => scheda.locator('.leaflet-control-attribution').textContent();
  assert.match(await crediti(), /OpenStreetMap contributors.*paesi: geo-maps.*country-coder, i18n-iso-countries/);
  await scheda.locator('.leaflet-control-layers').hover();
  await scheda.locator('.leaflet-control-layers-base label', { hasText: 'Mappa chiara' }).locator('input').check();
  const chiara = await crediti();
  assert.match(chiara, /Tiles © Esri/);
  assert.match(chiara, /paesi: geo-maps \(© OpenStreetMap contributors\), country-coder, i18n-iso-countries/);
  await scheda.locator('.leaflet-control-layers-base label', { hasText: 'Mappa classica' }).locator('input').check();

  // Spento dal selettore, il canvas dei visitati non ha più colore in quel punto.
  await scheda.locator('.leaflet-control-layers').hover();
  await scheda.locator('.leaflet-control-layers-overlays label', { hasText: 'Paesi visitati' }).locator('input').uncheck();
  assert.equal(await scheda.evaluate(() => window.mappaFoto.mappa.hasLayer(window.mappaFoto.visitati)), false);
  assert.deepEqual(errori, []);
  await contesto.close();
}

async function provaPannello(browser) {
  const { contesto, scheda, errori } = await apri(browser, pagina);
  const inizio = await scheda.evaluate(() => [window.mappaFoto.mappa.getCenter(), window.mappaFoto.mappa.getZoom()]);
  assert.equal(inizio[1], 5);  // la vista iniziale resta quella dei dati

  // Le linee dei viaggi: una per riga, nascoste finché il viaggio non si sceglie.
  const linee = await scheda.evaluate(() => window.mappaFoto.percorsi.map((p) => p.getLatLngs().map((l) => [l.lat, l.lng])));
  assert.deepEqual(linee, VIAGGI);
  assert.equal(await scheda.locator('path.linea-viaggio').count(), 0);
  await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
  const righeViaggi = scheda.locator('#lista-viaggi-scroll > div');
  for (const [i, viaggio] of VIAGGI.entries()) {
    await inquadraCon(scheda, async () => {
      if (i === 0) await righeViaggi.nth(i).click();
      else {
        await righeViaggi.nth(i).focus();
        await scheda.keyboard.press('Enter');
      }
    });
    assert.equal(await scheda.locator('path.linea-viaggio').count(), 1, `viaggio ${i}: una linea sola`);
    assert.equal(await scheda.evaluate((k) => window.mappaFoto.mappa.hasLayer(window.mappaFoto.percorsi[k]), i), true);
    assert.ok(await inVista(scheda, viaggio), `viaggio ${i}: foto fuori vista`);
    assert.ok(await scheda.evaluate(() => window.mappaFoto.mappa.getZoom()) > 5, `viaggio ${i}: nessuna inquadratura`);
  }

  // Le righe dei paesi inquadrano le foto del loro paese.
  const righePaesi = scheda.locator('#lista-paesi-scroll > div');
  await inquadraCon(scheda, () => righePaesi.nth(0).click());
  assert.ok(await inVista(scheda, [FOTO.parigi, FOTO.lione]));
  assert.equal(await inVista(scheda, [FOTO.napoli]), false, 'la Francia inquadrata mostra anche Napoli');
  await righePaesi.nth(1).focus();
  await inquadraCon(scheda, () => scheda.keyboard.press(' '));
  assert.ok(await inVista(scheda, [FOTO.roma, FOTO.milano, FOTO.firenze, FOTO.napoli]));
  assert.equal(await inVista(scheda, [FOTO.parigi]), false, "l'Italia inquadrata mostra anche Parigi");

  // "Mostra tutte le foto" inquadra anche la foto in mezzo all'oceano.
  await inquadraCon(scheda, () => scheda.getByRole('button', { name: 'Mostra tutte le foto' }).click());
  assert.ok(await inVista(scheda, Object.values(FOTO)));

  // Tab raggiunge ogni intestazione e ogni riga, con ruolo ed etichetta.
  const bersagli = await scheda.evaluate(() => {
    const el = [...document.querySelectorAll('#pannello-statistiche .intestazione, #lista-paesi-scroll > div, #lista-viaggi-scroll > div')];
    el.forEach((e, i) => { e.dataset.bersaglio = i; });
    return el.map((e) => ({ ruolo: e.getAttribute('role'), etichetta: e.getAttribute('aria-label') ?? e.getAttribute('aria-expanded') }));
  });
  assert.equal(bersagli.length, 6);
  for (const b of bersagli) {
    assert.equal(b.ruolo, 'button');
    assert.ok(b.etichetta, 'senza etichetta né stato');
  }
  await scheda.evaluate(() => document.activeElement.blur());
  const raggiunti = new Set();
  for (let i = 0; i < 80 && raggiunti.size < bersagli.length; i++) {
    await scheda.keyboard.press('Tab');
    const b = await scheda.evaluate(() => document.activeElement.dataset.bersaglio);
    if (b !== undefined) raggiunti.add(b);
  }
  assert.equal(raggiunti.size, bersagli.length, `raggiunti con Tab: ${[...raggiunti]}`);
  // Invio su un'intestazione apre e chiude la sua lista, e il suo stato lo dice.
  const intestazione = scheda.locator('#pannello-statistiche .intestazione').first();
  await intestazione.focus();
  await scheda.keyboard.press('Enter');
  assert.equal(await intestazione.getAttribute('aria-expanded'), 'false');
  assert.equal(await scheda.locator('#lista-paesi-scroll').evaluate((l) => l.classList.contains('nascosta')), true);
  assert.deepEqual(errori, []);
  await contesto.close();
}

function intersecano(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

async function provaTelefono(browser) {
  const { contesto, scheda, errori } = await apri(browser, pagina, { viewport: { width: 390, height: 844 } });
  // Il pannello parte chiuso: nessuna lista aperta, frecce in giù.
  assert.deepEqual(await scheda.evaluate(() => [...document.querySelectorAll('#pannello-statistiche .lista-paesi')]
    .map((l) => l.classList.contains('nascosta'))), [true, true]);
  assert.equal(await scheda.locator('#freccia-toggle').textContent(), '▼');
  // L'attribuzione, su due righe, resta tutta visibile sotto il pannello.
  const [attribuzione, chiuso] = await scheda.evaluate(() => [
    document.querySelector('.leaflet-control-attribution').getBoundingClientRect().toJSON(),
    document.getElementById('pannello-statistiche').getBoundingClientRect().toJSON()]);
  assert.equal(intersecano(attribuzione, chiuso), false, 'il pannello copre l\'attribuzione');
  const filtro = await scheda.evaluate(() => document.querySelector('.filtro-anni').getBoundingClientRect().toJSON());
  assert.equal(intersecano(filtro, chiuso), false, 'il pannello copre il filtro degli anni');

  // Il popup di una foto in basso a sinistra, dove starebbe sotto il pannello:
  // si sposta sopra, il suo pulsante di chiusura è l'elemento nel suo punto.
  for (const nome of ['roma.jpg', 'parigi.jpg']) {
    await scheda.evaluate(() => { window.mappaFoto.mappa.closePopup(); });
    await mostraMarcatore(scheda, nome);
    await scheda.evaluate((n) => {
      for (const g of window.mappaFoto.gruppi) for (const c of g.cluster) for (const m of c.getLayers())
        if (m.getTooltip().getContent() === n) {
          const mappa = window.mappaFoto.mappa;
          const panello = document.getElementById('pannello-statistiche').getBoundingClientRect();
          // Il marcatore proprio sopra il pannello, a sinistra.
          mappa.panBy(mappa.latLngToContainerPoint(m.getLatLng()).subtract([60, panello.top + 20]), { animate: false });
          m.openPopup();
        }
    }, nome);
    await scheda.locator('.leaflet-popup iframe').waitFor();
    await scheda.waitForFunction(() => {
      const chiudi = document.querySelector('.leaflet-popup-close-button');
      const r = chiudi.getBoundingClientRect();
      // Il punto cade sul pulsante o sul suo "×".
      return chiudi.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    const rettangoli = await scheda.evaluate(() => ({
      popup: document.querySelector('.leaflet-popup-content-wrapper').getBoundingClientRect().toJSON(),
      pannello: document.getElementById('pannello-statistiche').getBoundingClientRect().toJSON(),
      selettore: document.querySelector('.leaflet-control-layers').getBoundingClientRect().toJSON(),
    }));
    assert.equal(intersecano(rettangoli.popup, rettangoli.pannello), false, `${nome}: popup sotto il pannello`);
    assert.equal(intersecano(rettangoli.popup, rettangoli.selettore), false, `${nome}: popup sotto il selettore`);
    await scheda.locator('.leaflet-popup-close-button').click();
    await scheda.locator('.leaflet-popup').waitFor({ state: 'detached' });
  }
  assert.deepEqual(errori, []);
  await contesto.close();
}

// I marcatori di ogni gruppo, dopo ogni clic sul filtro degli anni: un anno
// si spegne e si riaccende, "solo" lascia soltanto il suo, "Tutti" li rimette.
async function provaAnni(browser) {
  const { contesto, scheda, errori } = await apri(browser, paginaAnni);
  const conta = () => scheda.evaluate(() => window.mappaFoto.gruppi.map(
    (g) => g.cluster.reduce((n, c) => n + c.getLayers().length, 0)));
  const pulsanti = scheda.locator('.filtro-anni button.anno');
  assert.deepEqual(await pulsanti.allTextContents(), ['2024', '2022', '2021', 'senza data']);
  const nomi = await scheda.evaluate(() => window.mappaFoto.gruppi.map((g) => g.nome));
  assert.equal(nomi.length, 2);  // Francia, Italia
  const premuti = () => pulsanti.evaluateAll((b) => b.map((x) => x.getAttribute('aria-pressed')).join(' '));
  // [nome del pulsante, marcatori di Francia e Italia dopo il clic, stato dei quattro anni]
  const passi = [
    ['2022', [2, 3], 'true false true true'], ['2021', [1, 1], 'true false false true'],
    ['senza data', [1, 0], 'true false false false'], ['2024', [0, 0], 'false false false false'],
    ['2021', [1, 2], 'false false true false'], ['2022', [3, 3], 'false true true false'],
    ['senza data', [3, 4], 'false true true true'], ['2024', [4, 4], 'true true true true'],
    ['Solo 2022', [2, 1], 'false true false false'], ['Solo senza data', [0, 1], 'false false false true'],
    ['2021', [1, 3], 'false false true true'], ['Tutti', [4, 4], 'true true true true'],
    ['Solo 2024', [1, 0], 'true false false false'], ['Tutti', [4, 4], 'true true true true'],
  ];
  for (const [nome, attesi, stato] of passi) {
    await scheda.getByRole('button', { name: nome, exact: true }).click();
    assert.deepEqual(await conta(), attesi, `dopo il clic su ${nome}`);
    assert.equal(await premuti(), stato, `dopo il clic su ${nome}`);
  }
  // Il filtro non cambia né i nomi dei gruppi né il pannello.
  assert.deepEqual(await scheda.evaluate(() => window.mappaFoto.gruppi.map((g) => g.nome)), nomi);
  await pulsanti.filter({ hasText: '2021' }).click();
  assert.equal(await pulsanti.filter({ hasText: '2021' }).getAttribute('aria-pressed'), 'false');
  assert.deepEqual(await scheda.locator('#lista-paesi-scroll > div').allTextContents(), ['🇫🇷 Francia4', '🇮🇹 Italia4']);
  assert.deepEqual(errori, []);
  await contesto.close();
}

const browser = await avviaBrowser();
try {
  await provaContorniEVisitati(browser);
  await provaPannello(browser);
  await provaTelefono(browser);
  await provaAnni(browser);
} finally {
  await browser.close();
}
console.log('prove della mappa di viaggio superate');
