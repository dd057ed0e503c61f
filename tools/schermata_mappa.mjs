// Schermata della pagina della mappa nel Chromium headless, per il README.
// La rete è bloccata, quindi lo sfondo resta senza tile: si vedono marcatori,
// gruppi, selettore dei livelli e pannello. Uso: node schermata_mappa.mjs PAGINA PNG
import { pathToFileURL } from 'node:url';
import { avviaBrowser, nuovaScheda } from '../tests/browser/chromium.mjs';

const [pagina, immagine] = process.argv.slice(2);
const browser = await avviaBrowser();
try {
  const { scheda } = await nuovaScheda(browser);
  await scheda.goto(pathToFileURL(pagina).href);
  await scheda.waitForFunction(() => window.mappaFoto);
  await scheda.evaluate(() => window.mappaFoto.pronta);
  // Lista dei viaggi aperta, il popup di una foto e il selettore dei livelli
  // aperto, per mostrare tutto.
  await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
  await scheda.locator('.leaflet-marker-icon:not(.marker-cluster)').first().click();
  await scheda.frameLocator('.leaflet-popup iframe').locator('img').waitFor();
  await scheda.locator('.leaflet-control-layers').hover();
  await scheda.waitForTimeout(500);
  await scheda.screenshot({ path: immagine });
} finally {
  await browser.close();
}
