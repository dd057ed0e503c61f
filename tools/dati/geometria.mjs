// Geometria piana degli strumenti dei dati: la stessa prova del raggio del
// programma, un punto sicuramente interno, l'area e gli incroci tra lati.

export function puntoInAnello(x, y, anello) {
  const n = anello.length;
  let dentro = false;
  let [x1, y1] = anello[0];
  for (let i = 1; i <= n; i++) {
    const [x2, y2] = anello[i % n];
    if ((y1 > y) !== (y2 > y)) {
      const xin = (x2 - x1) * (y - y1) / (y2 - y1) + x1;
      if (x < xin) dentro = !dentro;
    }
    x1 = x2; y1 = y2;
  }
  return dentro;
}

export function puntoInPoligono(x, y, anelli) {
  if (!puntoInAnello(x, y, anelli[0])) return false;
  for (let i = 1; i < anelli.length; i++) if (puntoInAnello(x, y, anelli[i])) return false;
  return true;
}

// Un punto dentro il poligono (fuori dai buchi): su alcune orizzontali prende
// il centro del tratto interno più largo. Undefined se non ne trova.
export function puntoInterno(anelli) {
  const esterno = anelli[0];
  let y0 = Infinity, y1 = -Infinity;
  for (const [, y] of esterno) { y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
  let migliore;
  for (const f of [0.5, 0.37, 0.63, 0.23, 0.77, 0.11, 0.89]) {
    const y = y0 + (y1 - y0) * f + 1e-9;
    const xs = [];
    for (const anello of anelli) {
      for (let i = 0; i < anello.length; i++) {
        const [xa, ya] = anello[i], [xb, yb] = anello[(i + 1) % anello.length];
        if ((ya > y) !== (yb > y)) xs.push((xb - xa) * (y - ya) / (yb - ya) + xa);
      }
    }
    xs.sort((a, b) => a - b);
    for (let i = 0; i + 1 < xs.length; i += 2) {
      const largo = xs[i + 1] - xs[i];
      const p = [(xs[i] + xs[i + 1]) / 2, y];
      if ((!migliore || largo > migliore.largo) && puntoInPoligono(p[0], p[1], anelli)) migliore = { largo, p };
    }
  }
  return migliore?.p;
}

export function orientamento(a, b, c) {
  const v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Metri per grado di latitudine (e di longitudine all'equatore).
export const METRI_PER_GRADO = 111195;

// Area in m² di un anello, su un piano locale alla latitudine del suo primo punto.
export function areaInMetriQuadri(anello) {
  const c = Math.cos((anello[0][1] * Math.PI) / 180);
  let a = 0;
  for (let i = 0; i + 1 < anello.length; i++) a += (anello[i][0] * anello[i + 1][1] - anello[i + 1][0] * anello[i][1]) * c;
  return (Math.abs(a) / 2) * METRI_PER_GRADO * METRI_PER_GRADO;
}

// Perimetro in m di un anello, su un piano locale alla latitudine del suo primo punto.
export function perimetroInMetri(anello) {
  const c = Math.cos((anello[0][1] * Math.PI) / 180);
  let p = 0;
  for (let i = 0; i + 1 < anello.length; i++) {
    p += Math.hypot((anello[i + 1][0] - anello[i][0]) * c, anello[i + 1][1] - anello[i][1]);
  }
  return p * METRI_PER_GRADO;
}

// I punti in cui un lato di ra attraversa propriamente un lato di rb (gli
// estremi in comune e i tratti sovrapposti dei confini condivisi non contano).
export function segmentiSiIncrociano(ra, rb) {
  let bx0 = Infinity, by0 = Infinity, bx1 = -Infinity, by1 = -Infinity;
  for (const [x, y] of rb) { bx0 = Math.min(bx0, x); by0 = Math.min(by0, y); bx1 = Math.max(bx1, x); by1 = Math.max(by1, y); }
  const punti = [];
  for (let i = 0; i < ra.length; i++) {
    const a = ra[i], b = ra[(i + 1) % ra.length];
    if (Math.max(a[0], b[0]) < bx0 || Math.min(a[0], b[0]) > bx1 || Math.max(a[1], b[1]) < by0 || Math.min(a[1], b[1]) > by1) continue;
    for (let j = 0; j < rb.length; j++) {
      const c = rb[j], d = rb[(j + 1) % rb.length];
      const o1 = orientamento(a, b, c), o2 = orientamento(a, b, d), o3 = orientamento(c, d, a), o4 = orientamento(c, d, b);
      if (o1 * o2 < 0 && o3 * o4 < 0) {
        const t = ((c[0] - a[0]) * (d[1] - c[1]) - (c[1] - a[1]) * (d[0] - c[0])) / ((b[0] - a[0]) * (d[1] - c[1]) - (b[1] - a[1]) * (d[0] - c[0]));
        punti.push([a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])]);
      }
    }
  }
  return punti;
}
