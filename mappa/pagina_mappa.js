// Lo script della pagina: costruisce la mappa dai dati in JSON della pagina.
// Un marcatore costa poco finché non si vede: tooltip e popup gli si legano la
// prima volta che entra nella mappa (fuori dal suo cluster) o che qualcuno li
// chiede, e la cornice del popup nasce solo quando il popup si apre. La cornice è
// sandbox senza allow-scripts, quindi nessuno script vi gira; allow-same-origin le
// lascia l'origine della pagina, senza la quale Chromium non carica le anteprime
// dai file accanto. window.mappaFoto.pronta si risolve quando tutti i marcatori
// sono stati aggiunti.
(function () {
  'use strict';
  // I dati li scrive dati_json (mappa/pagina_web.cpp), dove l'ordine è descritto
  // per intero: livelli [nome, url, attribuzione, mostrato], icone [svg], gruppi
  // [nome, mostrato, cluster], ogni cluster un elenco di record di marcatore.
  var dati = JSON.parse(document.getElementById('dati-mappa').textContent);
  var mappa = L.map('mappa', {center: dati.centro, zoom: dati.zoom, maxZoom: 18});
  var livelli = dati.livelli.map(function (l) {
    var livello = L.tileLayer(l[1], {attribution: l[2], maxZoom: 18});
    if (l[3]) livello.addTo(mappa);
    return {nome: l[0], livello: livello};
  });
  // Un'icona per colore, condivisa da tutti i marcatori che la usano.
  var icone = dati.icone.map(function (svg) {
    return L.divIcon({html: svg, className: 'icona-foto', iconSize: [28, 40], iconAnchor: [14, 39],
                      popupAnchor: [0, -34], tooltipAnchor: [12, -22]});
  });

  // Il contenuto di ogni popup: una funzione sola, che legge i dati del marcatore.
  // Record: [lat, lon, tooltip, icona, html del popup, larghezza, altezza, larghezza massima].
  function cornice(marcatore) {
    var m = marcatore.record;
    var f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-same-origin');
    f.setAttribute('width', m[5]);
    f.setAttribute('height', m[6]);
    f.style.border = '0';
    f.srcdoc = m[4];
    return f;
  }

  var MarcatoreFoto = L.Marker.extend({
    initialize: function (record) {
      this.record = record;
      L.Marker.prototype.initialize.call(this, [record[0], record[1]], {icon: icone[record[3]]});
    },
    onAdd: function (m) {
      this._lega();
      return L.Marker.prototype.onAdd.call(this, m);
    },
    getTooltip: function () {
      this._lega();
      return this._tooltip;
    },
    getPopup: function () {
      this._lega();
      return this._popup;
    },
    _lega: function () {
      if (this._legato) return;
      this._legato = true;
      this.bindTooltip(this.record[2]);
      this.bindPopup(cornice, {maxWidth: this.record[7]});
    }
  });

  // Ogni cluster riceve tutti i suoi marcatori in un solo addLayers.
  var attese = [];
  var gruppi = dati.gruppi.map(function (g) {
    var gruppo = L.featureGroup();
    if (g[1]) gruppo.addTo(mappa);
    var cluster = g[2].map(function (record) {
      var fine;
      attese.push(new Promise(function (risolvi) { fine = risolvi; }));
      var c = L.markerClusterGroup({chunkedLoading: true, chunkProgress: function (fatti, totale) {
        if (fatti === totale) fine();
      }});
      gruppo.addLayer(c);
      var marcatori = new Array(record.length);
      for (var i = 0; i < record.length; i++) marcatori[i] = new MarcatoreFoto(record[i]);
      c.addLayers(marcatori);
      if (!g[1]) fine();
      return c;
    });
    return {nome: g[0], gruppo: gruppo, cluster: cluster};
  });
  if (dati.selettore) {
    var selettore = L.control.layers(null, null, {collapsed: dati.selettore.compresso});
    livelli.forEach(function (l) { selettore.addBaseLayer(l.livello, l.nome); });
    gruppi.forEach(function (g) { selettore.addOverlay(g.gruppo, g.nome); });
    selettore.addTo(mappa);
  }
  window.mappaFoto = {mappa: mappa, livelli: livelli, gruppi: gruppi, pronta: Promise.all(attese)};
})();
