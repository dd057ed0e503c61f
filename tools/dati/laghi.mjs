// I buchi dei paesi: la terra del file a 10 m lascia fuori ogni lago, anche il
// più piccolo, che resta un buco del suo paese. Un buco si riempie, tranne
// dove c'è un altro paese (un'enclave: il Lesotho nel Sudafrica, San Marino in
// Italia).
import { puntoInPoligono, puntoInterno } from './geometria.mjs';

const poligoniDi = (g) => (g.type === 'Polygon' ? [g.coordinates] : g.coordinates);

function scatola(anello) {
  const b = [Infinity, Infinity, -Infinity, -Infinity];
  for (const [x, y] of anello) {
    b[0] = Math.min(b[0], x); b[1] = Math.min(b[1], y); b[2] = Math.max(b[2], x); b[3] = Math.max(b[3], y);
  }
  return b;
}

// La collezione di paesi (cc, Polygon o MultiPolygon) con i buchi riempiti;
// rende anche quanti buchi sono stati riempiti e quanti tenuti.
export function senzaBuchiDiLaghi(collezione) {
  const tutti = [];
  for (const f of collezione.features) {
    if (!f.geometry) continue;
    for (const anelli of poligoniDi(f.geometry)) tutti.push({ cc: f.properties.cc, anelli, b: scatola(anelli[0]) });
  }
  // I poligoni per celle di un grado, secondo la loro scatola.
  const celle = new Map();
  const chiave = (i, j) => `${i},${j}`;
  for (const p of tutti) {
    for (let i = Math.floor(p.b[0]); i <= Math.floor(p.b[2]); i++) {
      for (let j = Math.floor(p.b[1]); j <= Math.floor(p.b[3]); j++) {
        if (!celle.has(chiave(i, j))) celle.set(chiave(i, j), []);
        celle.get(chiave(i, j)).push(p);
      }
    }
  }
  // Un altro paese che riempie il buco vi sta dentro con tutta la sua scatola:
  // bastano i poligoni piccoli come il buco, e la prova del raggio costa poco.
  const dAltri = (cc, [x, y], hb) => (celle.get(chiave(Math.floor(x), Math.floor(y))) ?? []).some((p) => p.cc !== cc &&
    p.b[0] >= hb[0] && p.b[2] <= hb[2] && p.b[1] >= hb[1] && p.b[3] <= hb[3] && puntoInPoligono(x, y, p.anelli));
  let riempiti = 0, tenuti = 0;
  const features = collezione.features.filter((f) => f.geometry).map((f) => {
    const poligoni = poligoniDi(f.geometry).map((anelli) => [anelli[0], ...anelli.slice(1).filter((buco) => {
      const p = puntoInterno([buco]);
      const tieni = Boolean(p) && dAltri(f.properties.cc, p, scatola(buco));
      if (tieni) tenuti++; else riempiti++;
      return tieni;
    })]);
    return { ...f, geometry: { type: 'MultiPolygon', coordinates: poligoni } };
  });
  return { collezione: { type: 'FeatureCollection', features }, riempiti, tenuti };
}
