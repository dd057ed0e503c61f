// Avvio del Chromium di Debian senza testa con playwright-core, con la rete
// bloccata: la pagina può leggere solo file locali (le tile falliscono).
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

function percorsoChromium() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export async function avviaBrowser() {
  return chromium.launch({ executablePath: percorsoChromium(), args: ['--no-sandbox'] });
}

// Ogni attesa di Playwright (caricamento, elementi, condizioni) finisce appena
// avviene ciò che aspetta; il limite serve solo a non restare appesi, e una
// macchina molto carica non lo raggiunge (quello di Playwright, 30 s, sì).
const LIMITE_ATTESA_MS = 120_000;

// Una scheda nuova con la rete bloccata; raccoglie errori di script e della console.
export async function nuovaScheda(browser, opzioni = {}) {
  const contesto = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...opzioni });
  contesto.setDefaultTimeout(LIMITE_ATTESA_MS);
  await contesto.route(/^(?!file:)/, (percorso) => percorso.abort());
  const scheda = await contesto.newPage();
  const errori = [];
  scheda.on('pageerror', (e) => errori.push(String(e)));
  scheda.on('console', (m) => { if (m.type() === 'error' && !/ERR_FAILED|Failed to load resource/.test(m.text())) errori.push(m.text()); });
  scheda.on('dialog', (d) => { errori.push('finestra di dialogo: ' + d.message()); d.dismiss(); });
  return { contesto, scheda, errori };
}
