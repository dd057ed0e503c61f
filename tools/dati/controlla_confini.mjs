// Controlla dati/paesi_mondo.geojson.gz: nessuna sovrapposizione tra paesi e
// nessun vuoto tra vicini più largo di 100 m sulla terraferma. Le parti in mare
// (acque territoriali, coste tracciate larghe) sono elencate a parte.
// La terraferma è quella di Natural Earth 1:10m (world-atlas), precisa a
// qualche centinaio di metri: un tassello vicino alla costa può finire dalla
// parte sbagliata, per questo ogni tassello è elencato con la sua posizione.
// Uso: node tools/dati/controlla_confini.mjs  (dopo npm ci in tools/dati)
// Esce con 1 se trova una sovrapposizione o un vuoto largo sulla terraferma.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import mapshaper from 'mapshaper';
import { feature } from 'topojson-client';
import { areaInMetriQuadri, perimetroInMetri, puntoInPoligono, puntoInterno } from './geometria.mjs';

const require = createRequire(import.meta.url);
const LARGHEZZA_MASSIMA_METRI = 100;
// Vuoti voluti: Bir Tawil, che né l'Egitto né il Sudan rivendicano.
const VUOTI_VOLUTI = [{ luogo: 'Bir Tawil', scatola: [33.1, 21.6, 34.2, 22.1] }];
const voluto = ([x, y]) => VUOTI_VOLUTI.find(({ scatola: b }) => x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]);

const radice = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const paesi = JSON.parse(gunzipSync(readFileSync(path.join(radice, 'dati', 'paesi_mondo.geojson.gz'))).toString('utf8'));

const terre = require('world-atlas/land-10m.json');
const poligoniDiTerra = feature(terre, terre.objects.land).features.flatMap((f) =>
  f.geometry.type === 'MultiPolygon' ? f.geometry.coordinates : [f.geometry.coordinates]);
const scatole = poligoniDiTerra.map((p) => {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [x, y] of p[0]) { x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y); }
  return [x0, y0, x1, y1];
});
function aTerra([x, y]) {
  return poligoniDiTerra.some((p, i) => {
    const b = scatole[i];
    return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3] && puntoInPoligono(x, y, p);
  });
}

// Il mosaico divide il piano in tasselli: quelli con due o più paesi sono
// sovrapposizioni, quelli senza paesi chiusi tutt'intorno sono vuoti.
const mosaico = JSON.parse((await mapshaper.applyCommands(
  '-i paesi.json -mosaic calc="paesi=collect(cc)" -o mosaico.json',
  { 'paesi.json': paesi }))['mosaico.json']);

const sovrapposizioni = [], vuoti = [];
for (const t of mosaico.features) {
  if (!t.geometry) continue;
  const codici = [...new Set(t.properties.paesi ?? [])].sort();
  if (codici.length === 1) continue;
  const poligoni = t.geometry.type === 'Polygon' ? [t.geometry.coordinates] : t.geometry.coordinates;
  for (const anelli of poligoni) {
    const area = areaInMetriQuadri(anelli[0]);
    const punto = puntoInterno(anelli) ?? anelli[0][0];
    // Per una striscia sottile 2·area/perimetro è la sua larghezza.
    const pezzo = { codici, area, larghezza: (2 * area) / perimetroInMetri(anelli[0]), punto, aTerra: aTerra(punto) };
    (codici.length > 1 ? sovrapposizioni : vuoti).push(pezzo);
  }
}

const descrivi = (p) =>
  `${p.codici.join('/') || '-'} presso (${p.punto[0].toFixed(4)}, ${p.punto[1].toFixed(4)}): ` +
  `${p.area < 1e6 ? `${p.area.toFixed(0)} m²` : `${(p.area / 1e6).toFixed(2)} km²`}, larga circa ${p.larghezza.toFixed(0)} m`;
const ordina = (a, b) => b.area - a.area;

let difetti = 0;
console.log(`${paesi.features.length} paesi, ${mosaico.features.length} tasselli del mosaico`);
for (const [nome, elenco, grave] of [
  ['sovrapposizioni', sovrapposizioni, () => true],
  ['vuoti chiusi tra paesi', vuoti, (p) => p.larghezza > LARGHEZZA_MASSIMA_METRI && !voluto(p.punto)],
]) {
  const aTerraGravi = elenco.filter((p) => p.aTerra && grave(p)).sort(ordina);
  const aTerraPiccoli = elenco.filter((p) => p.aTerra && !grave(p)).sort(ordina);
  const inMare = elenco.filter((p) => !p.aTerra).sort(ordina);
  difetti += aTerraGravi.length;
  console.log(`${nome}: ${aTerraGravi.length} sulla terraferma da correggere, ` +
    `${aTerraPiccoli.length} sulla terraferma entro ${LARGHEZZA_MASSIMA_METRI} m o voluti, ${inMare.length} in mare`);
  for (const p of aTerraGravi) console.log(`  TERRA ${descrivi(p)}`);
  for (const p of aTerraPiccoli) console.log(`  terra ${descrivi(p)}${voluto(p.punto) ? ` (voluto: ${voluto(p.punto).luogo})` : ''}`);
  for (const p of inMare) console.log(`  mare  ${descrivi(p)}`);
}
process.exit(difetti ? 1 : 0);
