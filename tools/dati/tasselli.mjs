// Il paese di ogni tassello del mosaico delle forme dei due pacchetti.
// Le etichette di un tassello: "m:XX" per ogni forma del file a 10 m che lo
// copre, "c:XX" per ogni forma di country-coder ("c:" se senza codice), "g:"
// se è nel Golan. aree dà l'area in m² di ogni etichetta, sovrano il paese da
// cui dipende un territorio di country-coder (GF -> FR) o null.
import { codiceConteso } from './aree_contese.mjs';

// Il paese di un tassello del mosaico, dalle forme che lo coprono:
// - un'area contesa prende la scelta della tabella delle aree contese;
// - dove il file a 10 m ha un solo paese vince lui (confini di terra precisi),
//   tranne dove country-coder vi disegna un suo territorio (le acque delle
//   Marianne Settentrionali, che il file a 10 m dà agli Stati Uniti): lì vince
//   il territorio;
// - dove il file a 10 m ha più paesi sovrapposti vince quello che risponde
//   country-coder, se è fra loro, altrimenti la forma più piccola del file a
//   10 m (un territorio sopra il suo paese, il Lesotho dentro il Sudafrica);
// - fuori dal file a 10 m (mare oltre le acque territoriali, buchi come le
//   basi britanniche di Cipro) vale country-coder, e dove due sue forme si
//   sovrappongono (poco, in mare) la più piccola.
export function paeseDelTassello(etichette, aree, sovrano) {
  const piuPiccola = (codici, fonte) =>
    codici.reduce((a, b) => (aree.get(`${fonte}:${a}`) <= aree.get(`${fonte}:${b}`) ? a : b));
  const m = [...new Set(etichette.filter((e) => e.startsWith('m:')).map((e) => e.slice(2)))].sort();
  const c = [...new Set(etichette.filter((e) => e.startsWith('c:')).map((e) => e.slice(2)).filter(Boolean))].sort();
  const conteso = codiceConteso(m, c, etichette.includes('g:'));
  if (conteso) return conteso;
  if (m.length === 0) {
    return c.length ? piuPiccola(c, 'c') : null;
  }
  if (m.length === 1) {
    const territorio = c.find((cc) => cc !== m[0] && sovrano(cc) === m[0]);
    return territorio ?? m[0];
  }
  const scelto = c.find((cc) => m.includes(cc));
  if (scelto) return scelto;
  return piuPiccola(m, 'm');
}
