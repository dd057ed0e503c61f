// Semplificazione degli archi di una topologia (TopoJSON senza quantizzazione):
// ogni arco è semplificato una volta sola, quindi due paesi che lo condividono
// restano combacianti; gli estremi degli archi restano dove sono.
import { METRI_PER_GRADO, areaInMetriQuadri, orientamento } from './geometria.mjs';

// Distanza in metri del punto p dal segmento ab, su un piano locale.
function distanzaMetri(p, a, b) {
  const c = Math.max(0.01, Math.cos(((a[1] + b[1]) / 2) * Math.PI / 180));
  const ax = (a[0] - p[0]) * c, ay = a[1] - p[1], bx = (b[0] - p[0]) * c, by = b[1] - p[1];
  const dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  const t = l2 === 0 ? 0 : Math.max(0, Math.min(1, -(ax * dx + ay * dy) / l2));
  return Math.hypot(ax + t * dx, ay + t * dy) * METRI_PER_GRADO;
}

// Il punto tra gli indici a e b più lontano dalla corda, con la sua distanza.
function piuLontano(punti, a, b) {
  let migliore = -1, distanza = -1;
  for (let k = a + 1; k < b; k++) {
    const d = distanzaMetri(punti[k], punti[a], punti[b]);
    if (d > distanza) { distanza = d; migliore = k; }
  }
  return { indice: migliore, distanza };
}

// Douglas-Peucker iterativo: segna i punti da tenere tra i e j.
function segnaDaTenere(punti, i, j, scarto, tenuti) {
  const pila = [[i, j]];
  while (pila.length) {
    const [a, b] = pila.pop();
    const { indice, distanza } = piuLontano(punti, a, b);
    if (indice >= 0 && distanza > scarto) {
      tenuti[indice] = true;
      pila.push([a, indice], [indice, b]);
    }
  }
}

// Gli indici dei punti da tenere, in ordine. scarto è un numero, o uno per
// punto: dove cambia, i due punti del cambio restano, e ogni tratto tra due
// cambi è semplificato col suo scarto. Un arco chiuso (un anello intero)
// tiene almeno tre punti distinti, così nessuna isola sparisce.
export function indiciDaTenere(punti, scarto) {
  const n = punti.length;
  if (n <= 2) return punti.map((_, k) => k);
  const tenuti = new Array(n).fill(false);
  tenuti[0] = tenuti[n - 1] = true;
  const chiuso = punti[0][0] === punti[n - 1][0] && punti[0][1] === punti[n - 1][1];
  if (chiuso) {
    // Il punto più lontano dall'inizio divide l'anello in due archi aperti,
    // e il più lontano dalla corda tra i due ne tiene aperta la forma.
    const lontano = piuLontano(punti, 0, n - 1).indice;
    tenuti[lontano] = true;
    const primo = piuLontano(punti, 0, lontano), secondo = piuLontano(punti, lontano, n - 1);
    const terzo = primo.distanza >= secondo.distanza ? primo.indice : secondo.indice;
    if (terzo >= 0) tenuti[terzo] = true;
  }
  const scartoDi = typeof scarto === 'number' ? () => scarto : (k) => scarto[k];
  for (let k = 1; k < n; k++) if (scartoDi(k) !== scartoDi(k - 1)) tenuti[k - 1] = tenuti[k] = true;
  const marcati = tenuti.map((t, k) => (t ? k : -1)).filter((k) => k >= 0);
  for (let q = 0; q + 1 < marcati.length; q++) {
    const a = marcati[q], b = marcati[q + 1];
    if (b - a >= 2) segnaDaTenere(punti, a, b, scartoDi(a + 1), tenuti);
  }
  return tenuti.map((t, k) => (t ? k : -1)).filter((k) => k >= 0);
}

const siIncrociano = (a, b, c, d) =>
  orientamento(a, b, c) * orientamento(a, b, d) < 0 && orientamento(c, d, a) * orientamento(c, d, b) < 0;

// I lati [arco, posizione del lato] che ne attraversano propriamente un altro
// (anche dello stesso arco). Una griglia di celle di un decimo di grado
// raccoglie i lati.
export function latiIncrociati(archi) {
  const CELLA = 0.1;
  const griglia = new Map();
  archi.forEach((arco, i) => {
    for (let k = 0; k + 1 < arco.length; k++) {
      const a = arco[k], b = arco[k + 1];
      for (let cx = Math.floor(Math.min(a[0], b[0]) / CELLA); cx <= Math.floor(Math.max(a[0], b[0]) / CELLA); cx++) {
        for (let cy = Math.floor(Math.min(a[1], b[1]) / CELLA); cy <= Math.floor(Math.max(a[1], b[1]) / CELLA); cy++) {
          const chiave = `${cx},${cy}`;
          if (!griglia.has(chiave)) griglia.set(chiave, []);
          griglia.get(chiave).push(i, k);
        }
      }
    }
  });
  const incrociati = new Map();
  const segna = (i, k) => incrociati.set(`${i},${k}`, [i, k]);
  for (const lati of griglia.values()) {
    for (let p = 0; p < lati.length; p += 2) {
      const i = lati[p], k = lati[p + 1];
      for (let q = p + 2; q < lati.length; q += 2) {
        const j = lati[q], h = lati[q + 1];
        if (siIncrociano(archi[i][k], archi[i][k + 1], archi[j][h], archi[j][h + 1])) {
          segna(i, k);
          segna(j, h);
        }
      }
    }
  }
  return [...incrociati.values()];
}

const poligoniDi = (g) => (g.type === 'Polygon' ? [g.arcs] : g.type === 'MultiPolygon' ? g.arcs : []);

// Il limite dello scarto di ogni arco: FRAZIONE_DEL_LATO del lato del
// quadrato con l'area dell'anello più piccolo che lo usa. Un piccolo paese
// (Monaco, il Vaticano) o un'enclave (Baarle) resta riconoscibile.
const FRAZIONE_DEL_LATO = 0.02;
function limitiPerArco(topologia, nomeOggetto) {
  const limiti = topologia.arcs.map(() => Infinity);
  for (const g of topologia.objects[nomeOggetto].geometries) {
    for (const anelli of poligoniDi(g)) {
      for (const anello of anelli) {
        const punti = anello.flatMap((a) => (a < 0 ? topologia.arcs[~a].slice().reverse() : topologia.arcs[a]));
        const lato = Math.sqrt(areaInMetriQuadri(punti));
        for (const a of anello) {
          const i = a < 0 ? ~a : a;
          limiti[i] = Math.min(limiti[i], FRAZIONE_DEL_LATO * lato);
        }
      }
    }
  }
  return limiti;
}

// Per ogni arco, vero se lo usano due o più paesi (un confine fra vicini),
// falso se uno solo (una costa).
export function archiCondivisi(topologia, nomeOggetto) {
  const usi = topologia.arcs.map(() => new Set());
  topologia.objects[nomeOggetto].geometries.forEach((g, n) => {
    for (const anelli of poligoniDi(g)) for (const anello of anelli) for (const a of anello) usi[a < 0 ? ~a : a].add(n);
  });
  return usi.map((u) => u.size >= 2);
}

// Semplifica gli archi, ogni punto col suo scarto in metri (scartoDelPunto,
// dal punto e dall'indice del suo arco), entro il limite del suo arco se
// conLimite(indice) lo vuole, e li passa per arrotonda(coordinata, scarto).
// Gli estremi che altri archi toccano vi passano con scarto 0, così ogni arco
// li arrotonda allo stesso modo; quelli di un anello che nessun altro arco
// tocca (un'isola) col loro scarto. Dove un lato semplificato ne attraversa un
// altro (una striscia stretta come la ferrovia belga in Germania, le isole di
// un fiume) vi torna il punto originale più lontano, finché gli incroci
// spariscono o il lato è già quello originale; allora i suoi due estremi si
// arrotondano con scarto 0. Rende quanti punti sono tornati, quanti sono
// arrotondati fini per un incrocio e quanti incroci restano.
export function semplificaTopologia(topologia, nomeOggetto, scartoDelPunto, arrotonda, conLimite = () => true) {
  const originali = topologia.arcs;
  const limiti = limitiPerArco(topologia, nomeOggetto);
  const scarti = originali.map((arco, i) => arco.map((p) => (conLimite(i) ? Math.min(scartoDelPunto(p, i), limiti[i]) : scartoDelPunto(p, i))));
  const indici = originali.map((arco, i) => indiciDaTenere(arco, scarti[i]));
  // Quante volte ogni posizione è l'estremo di un arco: un anello che nessun
  // altro arco tocca ha il suo estremo due volte, all'inizio e alla fine.
  const chiave = (p) => `${p[0]},${p[1]}`;
  const estremi = new Map();
  for (const arco of originali) {
    for (const p of [arco[0], arco.at(-1)]) estremi.set(chiave(p), (estremi.get(chiave(p)) ?? 0) + 1);
  }
  const isola = originali.map((arco) => chiave(arco[0]) === chiave(arco.at(-1)) && estremi.get(chiave(arco[0])) === 2);
  const fini = originali.map(() => new Set());
  const fai = (i) => indici[i].map((k) => {
    const estremo = k === 0 || k === originali[i].length - 1;
    const s = fini[i].has(k) || (estremo && !isola[i]) ? 0 : scarti[i][k];
    return [arrotonda(originali[i][k][0], s), arrotonda(originali[i][k][1], s)];
  });
  const archi = originali.map((_, i) => fai(i));
  let tornati = 0, restano = 0;
  for (;;) {
    const daRifare = new Set();
    restano = 0;
    for (const [i, k] of latiIncrociati(archi)) {
      const a = indici[i][k], b = indici[i][k + 1];
      if (b - a >= 2) {
        indici[i].push(piuLontano(originali[i], a, b).indice);
        tornati++;
      } else if (!fini[i].has(a) || !fini[i].has(b)) {
        // Il primo e l'ultimo punto di un anello sono lo stesso.
        const ultimo = originali[i].length - 1;
        for (const q of [a, b]) fini[i].add(q).add(q === 0 ? ultimo : q === ultimo ? 0 : q);
      } else {
        restano++;
        continue;
      }
      daRifare.add(i);
    }
    if (daRifare.size === 0) break;
    for (const i of daRifare) {
      indici[i] = [...new Set(indici[i])].sort((x, y) => x - y);
      archi[i] = fai(i);
    }
  }
  topologia.arcs = archi;
  return { tornati, fini: fini.reduce((n, f) => n + f.size, 0), restano };
}
