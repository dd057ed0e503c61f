// Aree contese: il paese scelto per ciascuna, secondo ISO 3166-1 e le
// risoluzioni delle Nazioni Unite. Dove le fonti già rispondono così non serve
// altro; dove il file a 10 m mette due paesi sovrapposti, o uno diverso, la
// scelta è scritta qui.

// Alture del Golan: la parte del file a 10 m data a Israele a est della linea
// del 1949 (riva orientale del Giordano e del lago di Tiberiade, Banias). La
// forma va oltre il confine con Siria e Libano: conta solo dove il file a 10 m
// dice Israele.
export const GOLAN = {
  type: 'Polygon',
  coordinates: [[
    [35.652, 32.60], [36.2, 32.60], [36.2, 33.35], [35.70, 33.35], [35.70, 33.265],
    [35.675, 33.245], [35.650, 33.20], [35.630, 33.10], [35.628, 33.00], [35.632, 32.90],
    [35.642, 32.86], [35.650, 32.80], [35.648, 32.72], [35.652, 32.69], [35.652, 32.60],
  ]],
};

// Ogni scelta: l'area, il codice dato, e quando vale sui tasselli del mosaico
// (m: i paesi del file a 10 m sovrapposti, c: quelli di country-coder).
export const SCELTE_CONTESE = [
  { area: 'Crimea e Sebastopoli', codice: 'UA', sovrapposti: ['RU', 'UA'] },
  { area: 'Sahara Occidentale', codice: 'EH', sovrapposti: ['EH', 'MA'] },
  { area: 'Cisgiordania con Gerusalemme Est, Gaza', codice: 'PS', sovrapposti: ['IL', 'PS'] },
  { area: 'Alture del Golan', codice: 'SY', golan: true },
  { area: 'Ceuta e Melilla', codice: 'ES' },
  { area: 'Kosovo', codice: 'XK' },
  { area: 'Cipro del Nord', codice: 'CY' },
  { area: 'Basi britanniche di Akrotiri e Dhekelia', codice: 'GB' },
  { area: 'Abcasia e Ossezia del Sud', codice: 'GE' },
  { area: 'Kashmir: la parte amministrata da ciascuno (linea di controllo)', codice: 'IN, PK, CN' },
  { area: 'Taiwan', codice: 'TW' },
];

// Codici di country-coder sostituiti prima del mosaico: EA in ISO 3166-1 è
// solo un codice riservato, Ceuta e Melilla sono città della Spagna.
export const CODICI_SOSTITUITI = { EA: 'ES' };
// Foglie di country-coder senza codice che ne prendono uno: Cipro del Nord.
export const FOGLIE_SENZA_CODICE = { Q23681: 'CY' };

// Il codice conteso di un tassello, o null se nessuna scelta lo riguarda.
export function codiceConteso(m, c, nelGolan) {
  for (const s of SCELTE_CONTESE) {
    if (s.sovrapposti && s.sovrapposti.every((cc) => m.includes(cc))) return s.codice;
    if (s.golan && nelGolan && m.length === 1 && m[0] === 'IL') return s.codice;
  }
  return null;
}

// La scelta della tabella per un luogo che GeoNames (o un'altra fonte) dà al
// paese cc, dove il file a 10 m non semplificato mette i paesi m: la riga di
// SCELTE_CONTESE se il luogo è in un'area contesa e la tabella ne dà il codice
// a un altro paese, altrimenti null. Un luogo è nell'area se i due paesi si
// sovrappongono lì, o se cc è uno dei due e il file a 10 m lo dà all'altro
// (Cisgiordania per un insediamento che GeoNames dà a Israele).
export function sceltaPerUnLuogo(cc, m, nelGolan) {
  for (const s of SCELTE_CONTESE) {
    const nellArea = s.sovrapposti
      ? s.sovrapposti.includes(cc) && (s.sovrapposti.every((x) => m.includes(x)) || (m.length === 1 && m[0] === s.codice))
      : Boolean(s.golan && nelGolan && m.length === 1 && m[0] === 'IL');
    if (nellArea && s.codice !== cc) return s;
  }
  return null;
}
