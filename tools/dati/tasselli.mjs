// Il paese di ogni tassello del mosaico delle forme dei pacchetti.
// Le etichette di un tassello: "m:XX" per ogni forma della terra del file a
// 10 m che lo copre, "M:XX" per ogni forma del file a 10 m con le acque, "n:"
// se è sulla terraferma di Natural Earth, "c:XX" per ogni forma di
// country-coder ("c:" se senza codice), "g:" se è nel Golan. aree dà l'area in
// m² di ogni etichetta, sovrano il paese da cui dipende un territorio di
// country-coder (GF -> FR) o null.
import { codiceConteso } from './aree_contese.mjs';

// Il paese di un tassello del mosaico, dalle forme che lo coprono:
// - sulla terra del file a 10 m decide lui:
//   - un'area contesa prende la scelta della tabella delle aree contese;
//   - dove ha un solo paese vince lui (confini di terra precisi), tranne dove
//     country-coder vi disegna un suo territorio (Macao, la Guyana francese):
//     lì vince il territorio;
//   - dove ha più paesi sovrapposti vince quello che risponde country-coder,
//     se è fra loro, altrimenti la forma più piccola (un territorio sopra il
//     suo paese, il Lesotho dentro il Sudafrica);
// - fuori dalla sua terra c'è un paese solo in un lago, cioè se il tassello è
//   sulla terraferma di Natural Earth e `lago` dice che è grande e largo: lì
//   decide allo stesso modo il file a 10 m con le acque, e dove nemmeno lui ha
//   un paese (i buchi come le basi britanniche di Cipro) country-coder, con la
//   forma più piccola se due si sovrappongono;
// - il resto è mare.
export function paeseDelTassello(etichette, aree, sovrano, lago = false) {
  const codici = (fonte) =>
    [...new Set(etichette.filter((e) => e.startsWith(`${fonte}:`)).map((e) => e.slice(2)).filter(Boolean))].sort();
  const piuPiccola = (elenco, fonte) =>
    elenco.reduce((a, b) => (aree.get(`${fonte}:${a}`) <= aree.get(`${fonte}:${b}`) ? a : b));
  const c = codici('c');
  const dalFile = (m, fonte) => {
    const conteso = codiceConteso(m, c, etichette.includes('g:'));
    if (conteso) return conteso;
    if (m.length === 1) return c.find((cc) => cc !== m[0] && sovrano(cc) === m[0]) ?? m[0];
    return c.find((cc) => m.includes(cc)) ?? piuPiccola(m, fonte);
  };
  const m = codici('m');
  if (m.length) return dalFile(m, 'm');
  if (!lago || !etichette.includes('n:')) return null;
  const conAcque = codici('M');
  if (conAcque.length) return dalFile(conAcque, 'M');
  return c.length ? piuPiccola(c, 'c') : null;
}
