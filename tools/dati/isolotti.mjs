// Gli isolotti: decine di migliaia di isole sotto i 10 km² (gli arcipelaghi
// del Canada, della Norvegia, della Finlandia) costerebbero centinaia di
// migliaia di posizioni. Un isolotto si toglie quando la passata di vicinanza
// della ricerca dà comunque il suo paese: un'isola più grande dello stesso
// paese ha un lato entro VICINO_GRADI, e nessun altro paese ne ha uno entro
// quella distanza più MARGINE_GRADI. Un isolotto lontano resta.
import { areaInMetriQuadri } from './geometria.mjs';

const AREA_MASSIMA_KM2 = 10;
const VICINO_GRADI = 0.25;
const MARGINE_GRADI = 0.03;
const CELLA = 0.25;

function distanzaDalLato([x, y], a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1], l2 = dx * dx + dy * dy;
  const t = l2 > 0 ? Math.max(0, Math.min(1, ((x - a[0]) * dx + (y - a[1]) * dy) / l2)) : 0;
  return Math.hypot(a[0] + t * dx - x, a[1] + t * dy - y);
}

// paesi: [{cc, poligoni}], ogni poligono una lista di anelli. Rende i paesi
// senza gli isolotti tolti e quanti ne ha tolti.
export function senzaIsolottiVicini(paesi) {
  const piccolo = (anelli) => areaInMetriQuadri(anelli[0]) / 1e6 < AREA_MASSIMA_KM2;
  // I lati dei poligoni che restano comunque, per celle.
  const celle = new Map();
  const chiave = (i, j) => `${i},${j}`;
  for (const { cc, poligoni } of paesi) {
    for (const anelli of poligoni) {
      if (piccolo(anelli)) continue;
      for (const anello of anelli) {
        for (let k = 0; k + 1 < anello.length; k++) {
          const a = anello[k], b = anello[k + 1];
          for (let i = Math.floor(Math.min(a[0], b[0]) / CELLA); i <= Math.floor(Math.max(a[0], b[0]) / CELLA); i++) {
            for (let j = Math.floor(Math.min(a[1], b[1]) / CELLA); j <= Math.floor(Math.max(a[1], b[1]) / CELLA); j++) {
              if (!celle.has(chiave(i, j))) celle.set(chiave(i, j), []);
              celle.get(chiave(i, j)).push({ cc, a, b });
            }
          }
        }
      }
    }
  }
  const raggio = VICINO_GRADI + MARGINE_GRADI;
  const togliere = (cc, p) => {
    let stesso = Infinity, altro = Infinity;
    for (let i = Math.floor((p[0] - raggio) / CELLA); i <= Math.floor((p[0] + raggio) / CELLA); i++) {
      for (let j = Math.floor((p[1] - raggio) / CELLA); j <= Math.floor((p[1] + raggio) / CELLA); j++) {
        for (const l of celle.get(chiave(i, j)) ?? []) {
          const d = distanzaDalLato(p, l.a, l.b);
          if (l.cc === cc) stesso = Math.min(stesso, d); else altro = Math.min(altro, d);
        }
      }
    }
    return stesso <= VICINO_GRADI && altro > stesso + MARGINE_GRADI;
  };
  let tolti = 0;
  const restano = paesi.map(({ cc, poligoni, ...resto }) => ({
    ...resto,
    cc,
    poligoni: poligoni.filter((anelli) => {
      // Ogni punto dell'isolotto deve essere vicino: bastano i vertici.
      const via = piccolo(anelli) && anelli[0].every((p) => togliere(cc, p));
      if (via) tolti++;
      return !via;
    }),
  }));
  return { paesi: restano, tolti };
}
