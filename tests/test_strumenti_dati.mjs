// Prove degli strumenti che costruiscono il file dei confini: semplificazione
// degli archi, scelta del paese di un tassello, aree contese.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { indiciDaTenere, latiIncrociati, semplificaTopologia } from '../tools/dati/semplifica.mjs';
import { paeseDelTassello } from '../tools/dati/tasselli.mjs';
import { codiceConteso, sceltaPerUnLuogo } from '../tools/dati/aree_contese.mjs';

const topologia = (archi, geometrie = []) => ({ arcs: archi, objects: { paesi: { geometries: geometrie } } });
const identita = (v) => v;

test('Douglas-Peucker: tiene solo i punti oltre lo scarto', () => {
  // Un grado di latitudine sono circa 111 km: 0,001 gradi circa 111 m.
  const casi = [
    { nome: 'dente sotto lo scarto', punti: [[0, 0], [0.5, 0.001], [1, 0]], scarto: 300, attesi: [0, 2] },
    { nome: 'dente oltre lo scarto', punti: [[0, 0], [0.5, 0.004], [1, 0]], scarto: 300, attesi: [0, 1, 2] },
    { nome: 'solo il dente più alto', punti: [[0, 0], [0.25, 0.0048], [0.5, 0.01], [0.75, 0.0048], [1, 0]], scarto: 300, attesi: [0, 2, 4] },
    { nome: 'due punti', punti: [[0, 0], [1, 1]], scarto: 300, attesi: [0, 1] },
  ];
  for (const c of casi) assert.deepEqual(indiciDaTenere(c.punti, c.scarto), c.attesi, c.nome);
});

test('scarto per punto: a terra fine, in mare largo', () => {
  // Due denti di circa 220 m, uno nel tratto a terra (x < 1) e uno in mare:
  // con 100 m a terra e 1000 m in mare resta solo il primo, e restano i due
  // punti dove lo scarto cambia.
  const punti = [[0, 0], [0.5, 0.002], [0.9, 0], [1.1, 0], [1.5, 0.002], [2, 0]];
  const scarti = punti.map(([x]) => (x < 1 ? 100 : 1000));
  assert.deepEqual(indiciDaTenere(punti, scarti), [0, 1, 2, 3, 5]);
  const t = topologia([punti]);
  semplificaTopologia(t, 'paesi', ([x]) => (x < 1 ? 100 : 1000), identita);
  assert.deepEqual(t.arcs[0], [punti[0], punti[1], punti[2], punti[3], punti[5]]);
});

test('un anello chiuso resta un triangolo anche con uno scarto enorme', () => {
  const anello = [];
  for (let k = 0; k < 40; k++) anello.push([Math.cos((k / 40) * 2 * Math.PI) * 0.001, Math.sin((k / 40) * 2 * Math.PI) * 0.001]);
  anello.push(anello[0]);
  const tenuti = indiciDaTenere(anello, 1e6);
  assert.equal(tenuti.length, 4);
  assert.equal(tenuti[0], 0);
  assert.equal(tenuti.at(-1), 40);
});

test('una striscia stretta non si incrocia dopo la semplificazione', () => {
  // A sale a un picco di circa 1,1 km; B lo costeggia 22 m sopra. Da solo B
  // perderebbe il suo vertice in cima e la sua corda taglierebbe il picco di A.
  const a = [[0, 0], [0.5, 0.01], [1, 0]];
  const b = [[0.45, 0.0092], [0.5, 0.0102], [0.55, 0.0092]];
  assert.deepEqual(indiciDaTenere(b, 300), [0, 2]);
  // La corda di B e i due lati di A che essa taglia.
  assert.deepEqual(latiIncrociati([a, [b[0], b[2]]]).map(String).sort(), ['0,0', '0,1', '1,0']);
  const t = topologia([a, b]);
  const { tornati, restano } = semplificaTopologia(t, 'paesi', () => 300, identita);
  assert.deepEqual(t.arcs, [a, b]);
  assert.equal(tornati, 1);
  assert.equal(restano, 0);
  assert.deepEqual(latiIncrociati(t.arcs), []);
});

test('arrotondamento secondo lo scarto, fine agli estremi degli archi', () => {
  // Scarto di 6 km: il punto di mezzo, a 90 km dalla corda, resta e si
  // arrotonda al decimo; gli estremi, che altri archi possono toccare, passano
  // con scarto 0 e si arrotondano al centesimo.
  const arrotonda = (v, scarto) => (scarto >= 1000 ? Math.round(v * 10) / 10 : Math.round(v * 100) / 100);
  const t = topologia([[[0.123, 0.456], [0.54, 1.26], [1.004, 0.011]]]);
  semplificaTopologia(t, 'paesi', () => 6000, arrotonda);
  assert.deepEqual(t.arcs[0], [[0.12, 0.46], [0.5, 1.3], [1, 0.01]]);
  // Un'isola, un anello che nessun altro arco tocca, si arrotonda tutta allo
  // stesso modo; se un altro arco parte dal suo estremo, quello resta fine.
  const isola = [[0.123, 0.456], [0.9, 0.456], [0.5, 1.26], [0.123, 0.456]];
  const sola = topologia([isola]);
  semplificaTopologia(sola, 'paesi', () => 6000, arrotonda);
  assert.deepEqual(sola.arcs[0], [[0.1, 0.5], [0.9, 0.5], [0.5, 1.3], [0.1, 0.5]]);
  const toccata = topologia([isola, [[0.123, 0.456], [-1, -1]]]);
  semplificaTopologia(toccata, 'paesi', () => 6000, arrotonda);
  assert.deepEqual(toccata.arcs[0], [[0.12, 0.46], [0.9, 0.5], [0.5, 1.3], [0.12, 0.46]]);
});

test('un lato arrotondato largo che ne incrocia un altro si arrotonda fine', () => {
  // B passa 1 centesimo sopra A; il suo punto di mezzo, arrotondato al decimo,
  // scenderebbe sotto A e i suoi due lati lo attraverserebbero.
  const arrotonda = (v, scarto) => (scarto >= 1000 ? Math.round(v * 10) / 10 : Math.round(v * 100) / 100);
  const a = [[0, 0.03], [1, 0.03]];
  const b = [[0.42, 0.08], [0.55, 0.04], [0.68, 0.08]];
  const t = topologia([a, b]);
  const { restano } = semplificaTopologia(t, 'paesi', (p, i) => (i === 0 ? 100 : 1000), arrotonda);
  assert.deepEqual(t.arcs, [a, b]);
  assert.equal(restano, 0);
});

test('lo scarto di un anello piccolo scende con la sua grandezza', () => {
  // Un quadrato di circa 110 m di lato con un dente di 11 m: lo scarto di
  // 300 m lo toglierebbe, il due per cento del lato lo tiene.
  const quadrato = [[0, 0], [0.0005, -0.0001], [0.001, 0], [0.001, 0.001], [0, 0.001], [0, 0]];
  const t = topologia([quadrato], [{ type: 'Polygon', arcs: [[0]], properties: { cc: 'AA' } }]);
  semplificaTopologia(t, 'paesi', () => 300, identita);
  assert.deepEqual(t.arcs[0], quadrato);
});

test('il paese di un tassello', () => {
  const aree = new Map([['m:FR', 6e11], ['m:GF', 9e10], ['m:ZA', 1.2e12], ['m:LS', 3e10],
    ['c:ID', 2e12], ['c:PG', 5e11], ['M:US', 1e13], ['M:CA', 1.2e13], ['m:RU', 1.7e13], ['m:UA', 6e11], ['m:EH', 2.7e11], ['m:MA', 7e11]]);
  const sovrano = (cc) => ({ MO: 'CN', GF: 'FR', MP: 'US' })[cc] ?? null;
  const casi = [
    { etichette: ['m:FR', 'c:FR'], atteso: 'FR' },
    { etichette: ['m:CD', 'c:CF'], atteso: 'CD', perché: 'il confine di terra del file a 10 m' },
    { etichette: ['m:US', 'c:MP'], atteso: 'MP', perché: 'un territorio di country-coder nel suo paese' },
    { etichette: ['m:FR', 'm:GF', 'c:BR'], atteso: 'GF', perché: 'la forma più piccola' },
    { etichette: ['m:ZA', 'm:LS', 'c:ZA'], atteso: 'ZA', perché: 'country-coder fra i sovrapposti' },
    { etichette: ['m:ZA', 'm:LS', 'c:'], atteso: 'LS' },
    { etichette: ['m:FR', 'n:', 'c:FR'], lago: true, atteso: 'FR', perché: 'la terra del file a 10 m, lago o no' },
    // Fuori dalla terra del file a 10 m: mare, tranne i laghi sulla terraferma.
    { etichette: ['M:AU', 'c:AU'], atteso: null, perché: 'acque territoriali' },
    { etichette: ['M:AU', 'c:AU'], lago: true, atteso: null, perché: 'grande ma non sulla terraferma' },
    { etichette: ['M:AU', 'n:', 'c:AU'], atteso: null, perché: 'striscia lungo la costa' },
    { etichette: ['c:ID', 'c:PG'], atteso: null },
    { etichette: ['M:IT', 'n:', 'c:IT'], lago: true, atteso: 'IT', perché: 'lago di Garda' },
    { etichette: ['M:US', 'M:CA', 'n:', 'c:US'], lago: true, atteso: 'US', perché: 'Grandi Laghi: country-coder fra i due' },
    { etichette: ['M:RU', 'M:UA', 'n:', 'c:RU'], lago: true, atteso: 'UA', perché: 'un lago in Crimea' },
    { etichette: ['n:', 'c:ID', 'c:PG'], lago: true, atteso: 'PG', perché: 'un buco del file con le acque' },
    { etichette: ['n:', 'c:'], lago: true, atteso: null },
    { etichette: ['c:'], atteso: null },
    { etichette: [], atteso: null },
    { etichette: ['m:RU', 'm:UA', 'c:RU'], atteso: 'UA', perché: 'Crimea' },
    { etichette: ['m:EH', 'm:MA', 'c:MA'], atteso: 'EH', perché: 'Sahara Occidentale' },
    { etichette: ['m:IL', 'm:PS', 'c:IL'], atteso: 'PS', perché: 'Gerusalemme Est' },
    { etichette: ['m:IL', 'c:IL', 'g:'], atteso: 'SY', perché: 'Golan' },
    { etichette: ['m:SY', 'c:SY', 'g:'], atteso: 'SY' },
    { etichette: ['m:LB', 'c:LB', 'g:'], atteso: 'LB', perché: 'la forma del Golan conta solo su Israele' },
  ];
  for (const c of casi) {
    assert.equal(paeseDelTassello(c.etichette, aree, sovrano, c.lago), c.atteso, `${c.etichette.join(' ')} ${c.lago ?? ''}`);
  }
});

test('aree contese fuori dai casi della tabella', () => {
  assert.equal(codiceConteso(['RU'], ['RU'], false), null);
  assert.equal(codiceConteso(['IL'], ['IL'], false), null);
  assert.equal(codiceConteso(['IL', 'SY'], [], true), null);
});

test('il paese di un luogo del campione secondo la tabella delle aree contese', () => {
  const casi = [
    { cc: 'IL', m: ['PS'], golan: false, atteso: 'PS', perché: 'insediamento in Cisgiordania' },
    { cc: 'IL', m: ['IL', 'PS'], golan: false, atteso: 'PS', perché: 'Gerusalemme Est' },
    { cc: 'IL', m: ['IL'], golan: true, atteso: 'SY', perché: 'Golan' },
    { cc: 'RU', m: ['RU', 'UA'], golan: false, atteso: 'UA', perché: 'Crimea' },
    { cc: 'MA', m: ['EH'], golan: false, atteso: 'EH', perché: 'Sahara Occidentale' },
    { cc: 'IL', m: ['IL'], golan: false, atteso: null },
    { cc: 'PS', m: ['PS'], golan: false, atteso: null },
    { cc: 'PS', m: ['IL'], golan: false, atteso: null, perché: 'la tabella non dà nulla a Israele' },
    { cc: 'UA', m: ['RU', 'UA'], golan: false, atteso: null },
    { cc: 'SY', m: ['IL'], golan: true, atteso: null },
    { cc: 'LB', m: ['LB'], golan: true, atteso: null },
    { cc: 'FR', m: ['PS'], golan: false, atteso: null, perché: 'un paese fuori dalla coppia contesa' },
  ];
  for (const c of casi) {
    assert.equal(sceltaPerUnLuogo(c.cc, c.m, c.golan)?.codice ?? null, c.atteso, `${c.cc} ${c.m.join('+')} ${c.perché ?? ''}`);
  }
});
