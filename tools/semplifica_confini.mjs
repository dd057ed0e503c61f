// Contorni dei paesi per la pagina: dal file dei confini (GeoJSON compresso) a
// un sorgente JavaScript piccolo che lo script della pagina decodifica e disegna.
//
// - Topologia: gli anelli si spezzano nei punti dove si incontrano più di due
//   paesi (o dove un anello tocca se stesso); ogni tratto comune a due paesi è
//   un arco solo, che i due anelli citano (uno al contrario, con l'indice ~i).
//   Così i confini fra vicini restano identici dopo la semplificazione.
// - Semplificazione: Douglas-Peucker su ogni arco, estremi fissi; un'isola che
//   si ridurrebbe a meno di un triangolo tiene quattro punti del suo contorno.
// - Codifica: coordinate intere in millesimi di grado; ogni arco è il numero di
//   punti, il primo punto e poi le differenze, tutto in varint zigzag con cinque
//   bit per carattere dell'alfabeto base64url (il sesto bit dice "continua").
//
// Uso: node semplifica_confini.mjs CONFINI.geojson.gz USCITA.js
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';

const SCALA = 1000;          // unità per grado delle coordinate scritte
const TOLLERANZA = 0.04;     // gradi (circa 4,4 km): un pixel allo zoom 5, le coste del file sono a 6 km
const PRECISIONE_INGRESSO = 1e5;  // il file ha cinque decimali
const ISOLETTA = 0.15;       // gradi (circa 17 km): un'isola più piccola non si disegna

const ALFABETO = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

function varint(n, uscita) {
  let z = n < 0 ? -2 * n - 1 : 2 * n;
  while (z >= 32) {
    uscita.push(ALFABETO[32 + (z & 31)]);
    z = Math.floor(z / 32);
  }
  uscita.push(ALFABETO[z]);
}

// Distanza del punto p dal segmento a-b, nel piano lon/lat.
function distanzaSegmento(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const l2 = dx * dx + dy * dy;
  let t = l2 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2 : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// Douglas-Peucker iterativo: gli indici dei punti tenuti, estremi compresi.
function douglasPeucker(punti, tolleranza) {
  const tieni = new Uint8Array(punti.length);
  tieni[0] = tieni[punti.length - 1] = 1;
  const pila = [[0, punti.length - 1]];
  while (pila.length) {
    const [da, a] = pila.pop();
    let massimo = -1, dove = -1;
    for (let i = da + 1; i < a; i++) {
      const d = distanzaSegmento(punti[i], punti[da], punti[a]);
      if (d > massimo) { massimo = d; dove = i; }
    }
    if (massimo > tolleranza) {
      tieni[dove] = 1;
      pila.push([da, dove], [dove, a]);
    }
  }
  return punti.filter((_, i) => tieni[i]);
}

function semplificaArco(punti) {
  const chiuso = punti.length > 2 && punti[0] === punti.at(-1);
  if (!chiuso) return douglasPeucker(punti, TOLLERANZA);
  // Un anello senza incroci: si spezza anche nel punto più lontano dal primo,
  // perché Douglas-Peucker fra due estremi uguali non ha un segmento di misura.
  let lontano = 1, massimo = -1;
  for (let i = 1; i < punti.length - 1; i++) {
    const d = Math.hypot(punti[i][0] - punti[0][0], punti[i][1] - punti[0][1]);
    if (d > massimo) { massimo = d; lontano = i; }
  }
  const esito = douglasPeucker(punti.slice(0, lontano + 1), TOLLERANZA)
    .concat(douglasPeucker(punti.slice(lontano), TOLLERANZA).slice(1));
  if (esito.length >= 5) return esito;
  // Isola più piccola della tolleranza: quattro punti del contorno, a passi uguali.
  const passo = (punti.length - 1) / 4;
  return [0, 1, 2, 3].map((k) => punti[Math.round(k * passo)]).concat([punti[0]]);
}

function leggiPaesi(percorso) {
  const geojson = JSON.parse(gunzipSync(readFileSync(percorso)).toString('utf8'));
  return geojson.features.map((f) => {
    const g = f.geometry;
    if (!g || (g.type !== 'Polygon' && g.type !== 'MultiPolygon'))
      throw new Error(`${percorso}: ${f.properties.cc}: geometria non poligonale`);
    return { cc: f.properties.cc, poligoni: senzaIsolette(g.type === 'Polygon' ? [g.coordinates] : g.coordinates) };
  });
}

// Le isole più piccole di ISOLETTA gradi per lato, pochi pixel fino allo
// zoom 6, restano fuori dalla pagina, tranne il poligono più grande di ogni
// paese (un paese fatto di atolli resta, e così un'enclave come il Vaticano).
function senzaIsolette(poligoni) {
  const lati = poligoni.map((anelli) => {
    const xs = anelli[0].map((c) => c[0]), ys = anelli[0].map((c) => c[1]);
    return [Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)];
  });
  const grande = lati.reduce((m, l, i) => (l[0] * l[1] > lati[m][0] * lati[m][1] ? i : m), 0);
  return poligoni.filter((_, i) => i === grande || lati[i][0] >= ISOLETTA || lati[i][1] >= ISOLETTA);
}

function costruisci(paesi) {
  // Un vertice per posizione (al quinto decimale), lo stesso oggetto ovunque compaia.
  const vertici = new Map();
  const vertice = (c) => {
    const chiave = Math.round(c[0] * PRECISIONE_INGRESSO) + ',' + Math.round(c[1] * PRECISIONE_INGRESSO);
    let v = vertici.get(chiave);
    if (!v) {
      v = [c[0], c[1]];
      v.chiave = chiave;
      v.vicini = new Set();
      vertici.set(chiave, v);
    }
    return v;
  };
  const anelli = [];
  for (const paese of paesi) {
    paese.anelli = paese.poligoni.map((poligono) => poligono.map((coordinate) => {
      const anello = [];
      for (const c of coordinate) {
        const v = vertice(c);
        if (anello.at(-1) !== v) anello.push(v);
      }
      if (anello.length > 1 && anello[0] === anello.at(-1)) anello.pop();
      anelli.push(anello);
      return anello;
    }).filter((anello) => anello.length >= 3));
  }
  for (const anello of anelli)
    anello.forEach((v, i) => {
      v.vicini.add(anello[(i + anello.length - 1) % anello.length]);
      v.vicini.add(anello[(i + 1) % anello.length]);
    });
  const incrocio = (v) => v.vicini.size > 2;

  const archi = [];
  const perChiave = new Map();
  const indiceArco = (punti) => {
    const chiave = punti.map((v) => v.chiave).join(';');
    if (perChiave.has(chiave)) return perChiave.get(chiave);
    const inversa = punti.map((v) => v.chiave).reverse().join(';');
    if (perChiave.has(inversa)) return ~perChiave.get(inversa);
    archi.push(punti);
    perChiave.set(chiave, archi.length - 1);
    return archi.length - 1;
  };
  const spezza = (anello) => {
    let inizio = anello.findIndex(incrocio);
    if (inizio < 0) {
      // Senza incroci: parte dal vertice minore, così due anelli uguali
      // (un'enclave e il buco che la contiene) danno lo stesso arco.
      inizio = 0;
      anello.forEach((v, i) => { if (v.chiave < anello[inizio].chiave) inizio = i; });
      const giro = anello.slice(inizio).concat(anello.slice(0, inizio));
      return [indiceArco(giro.concat([giro[0]]))];
    }
    const giro = anello.slice(inizio).concat(anello.slice(0, inizio), [anello[inizio]]);
    const riferimenti = [];
    let tratto = [giro[0]];
    for (let i = 1; i < giro.length; i++) {
      tratto.push(giro[i]);
      if (incrocio(giro[i])) {
        riferimenti.push(indiceArco(tratto));
        tratto = [giro[i]];
      }
    }
    return riferimenti;
  };
  for (const paese of paesi) paese.riferimenti = paese.anelli.map((poligono) => poligono.map(spezza));
  return archi;
}

function codifica(paesi, archi) {
  const testo = [];
  let punti = 0;
  for (const arco of archi) {
    const interi = [];
    for (const v of semplificaArco(arco)) {
      const q = [Math.round(v[0] * SCALA), Math.round(v[1] * SCALA)];
      const ultimo = interi.at(-1);
      if (!ultimo || ultimo[0] !== q[0] || ultimo[1] !== q[1]) interi.push(q);
    }
    // Gli estremi restano sempre, anche se la quantizzazione li fa coincidere.
    if (interi.length === 1) interi.push(interi[0]);
    varint(interi.length, testo);
    let x = 0, y = 0;
    for (const [qx, qy] of interi) {
      varint(qx - x, testo);
      varint(qy - y, testo);
      x = qx;
      y = qy;
    }
    punti += interi.length;
  }
  const perPaese = {};
  for (const p of paesi) perPaese[p.cc] = p.riferimenti;
  return { dati: { scala: SCALA, archi: testo.join(''), paesi: perPaese }, punti };
}

const [ingresso, uscita] = process.argv.slice(2);
if (!ingresso || !uscita) {
  console.error('uso: node semplifica_confini.mjs CONFINI.geojson.gz USCITA.js');
  process.exit(2);
}
const paesi = leggiPaesi(ingresso);
const archi = costruisci(paesi);
const { dati, punti } = codifica(paesi, archi);
const js = '// Generato da tools/semplifica_confini.mjs: non modificare.\n' +
  `var CONTORNI_PAESI = ${JSON.stringify(dati)};\n`;
writeFileSync(uscita + '.tmp', js);
renameSync(uscita + '.tmp', uscita);
console.log(`contorni: ${paesi.length} paesi, ${archi.length} archi, ${punti} punti, ${js.length} byte`);
