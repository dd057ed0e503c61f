// Generatore pseudocasuale col seme fisso (mulberry32): gli stessi campioni a
// ogni giro.
export function generatoreCasuale(seme) {
  return () => {
    seme = (seme + 0x6d2b79f5) | 0;
    let t = seme;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
