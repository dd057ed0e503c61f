// La terraferma di Natural Earth 1:10m (world-atlas) come prova veloce "questo
// punto è a terra o vicino a terra?". I lati di tutti gli anelli sono divisi in
// fasce orizzontali; la prova del raggio conta solo i lati della fascia del
// punto, e pari-dispari su tutti gli anelli tiene conto dei buchi.
import { createRequire } from 'node:module';
import { feature } from 'topojson-client';
import { METRI_PER_GRADO } from './geometria.mjs';

const require = createRequire(import.meta.url);
const FASCIA_GRADI = 0.05;

export function anelliDiTerra() {
  const terre = require('world-atlas/land-10m.json');
  return feature(terre, terre.objects.land).features
    .flatMap((f) => (f.geometry.type === 'MultiPolygon' ? f.geometry.coordinates : [f.geometry.coordinates]))
    .flat();
}

// Una funzione (punto, metri) -> vero se il punto è a terra o se lo è uno degli
// otto punti a quella distanza intorno a lui.
export function provaDiTerra(anelli) {
  const fasce = new Map();
  for (const anello of anelli) {
    for (let i = 0; i + 1 < anello.length; i++) {
      const a = anello[i], b = anello[i + 1];
      if (a[1] === b[1]) continue;
      const f0 = Math.floor(Math.min(a[1], b[1]) / FASCIA_GRADI), f1 = Math.floor(Math.max(a[1], b[1]) / FASCIA_GRADI);
      for (let f = f0; f <= f1; f++) {
        if (!fasce.has(f)) fasce.set(f, []);
        fasce.get(f).push(a[0], a[1], b[0], b[1]);
      }
    }
  }
  const aTerra = (x, y) => {
    const lati = fasce.get(Math.floor(y / FASCIA_GRADI));
    if (!lati) return false;
    let dentro = false;
    for (let k = 0; k < lati.length; k += 4) {
      const x1 = lati[k], y1 = lati[k + 1], x2 = lati[k + 2], y2 = lati[k + 3];
      if ((y1 > y) !== (y2 > y) && x < (x2 - x1) * (y - y1) / (y2 - y1) + x1) dentro = !dentro;
    }
    return dentro;
  };
  return ([x, y], metri) => {
    if (aTerra(x, y)) return true;
    const dy = metri / METRI_PER_GRADO, dx = dy / Math.max(0.01, Math.cos((y * Math.PI) / 180));
    for (const [sx, sy] of [[1, 0], [-1, 0], [0, 1], [0, -1], [0.7, 0.7], [-0.7, 0.7], [0.7, -0.7], [-0.7, -0.7]]) {
      if (aTerra(x + sx * dx, y + sy * dy)) return true;
    }
    return false;
  };
}
