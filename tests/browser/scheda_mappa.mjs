// Aperture delle pagine della mappa comuni alle prove nel browser.
import { pathToFileURL } from 'node:url';
import { nuovaScheda } from './chromium.mjs';

// opzioni: quelle del contesto del browser (per esempio viewport).
export async function apri(browser, pagina, opzioni = {}) {
  const s = await nuovaScheda(browser, opzioni);
  await s.scheda.goto(pathToFileURL(pagina).href);
  await s.scheda.waitForFunction(() => window.mappaFoto);
  await s.scheda.evaluate(() => Promise.all([window.mappaFoto.pronta, window.mappaFoto.mondo]));
  return s;
}

// Porta in vista il marcatore col tooltip dato (uscendo dal suo cluster), al
// centro della mappa, e ne restituisce il centro sullo schermo.
export async function mostraMarcatore(scheda, tooltip) {
  return scheda.evaluate((testo) => new Promise((risolvi, rifiuta) => {
    const div = document.createElement('div');
    for (const g of window.mappaFoto.gruppi) for (const c of g.cluster) for (const m of c.getLayers()) {
      div.innerHTML = m.getTooltip().getContent();
      if (div.textContent !== testo) continue;
      c.zoomToShowLayer(m, () => {
        // Uno spostamento ancora in corso (l'autopan di un popup appena chiuso)
        // porterebbe il marcatore via dal punto misurato: lo si ferma e il
        // marcatore va al centro, lontano da pannello e controlli.
        const mappa = window.mappaFoto.mappa;
        mappa.stop();
        mappa.panTo(m.getLatLng(), { animate: false });
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const r = m.getElement().getBoundingClientRect();
          const punto = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
          const sopra = document.elementFromPoint(punto.x, punto.y);
          if (!m.getElement().contains(sopra)) {
            rifiuta(new Error(`sul marcatore ${testo} c'è ${sopra && sopra.outerHTML.slice(0, 120)}`));
            return;
          }
          risolvi(punto);
        }));
      });
      return;
    }
    rifiuta(new Error('marcatore non trovato: ' + testo));
  }), tooltip);
}


// Vista senza animazione e due fotogrammi, perché i canvas si ridisegnino.
export async function vista(scheda, centro, zoom) {
  await scheda.evaluate(([c, z]) => new Promise((risolvi) => {
    window.mappaFoto.mappa.setView(c, z, { animate: false });
    requestAnimationFrame(() => requestAnimationFrame(risolvi));
  }), [centro, zoom]);
}

// Fa l'azione e aspetta la fine dello spostamento della mappa che ne segue
// (l'evento moveend, che Leaflet manda anche per uno spostamento nullo), più
// due fotogrammi. Finché non arriva si aspetta, entro il limite delle attese.
export async function inquadraCon(scheda, azione) {
  await scheda.evaluate(() => {
    window.spostamentoFinito = false;
    window.mappaFoto.mappa.once('moveend', () => { window.spostamentoFinito = true; });
  });
  await azione();
  await scheda.waitForFunction(() => window.spostamentoFinito);
  await scheda.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}
