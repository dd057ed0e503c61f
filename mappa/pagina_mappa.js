// Lo script della pagina: costruisce la mappa dai dati in JSON della pagina.
// Un marcatore costa poco finché non si vede: tooltip e popup gli si legano la
// prima volta che entra nella mappa (fuori dal suo cluster) o che qualcuno li
// chiede, e la cornice del popup nasce solo quando il popup si apre. La cornice è
// sandbox senza allow-scripts, quindi nessuno script vi gira; allow-same-origin le
// lascia l'origine della pagina, senza la quale Chromium non carica le anteprime
// dai file accanto.
// Sopra la mappa dei dati lo script aggiunge, senza toccare il markup della
// pagina: i contorni dei paesi sotto le tile (se la pagina li porta, in
// CONTORNI_PAESI), i paesi visitati colorati, le linee dei viaggi, il controllo
// "Mostra tutte le foto", il filtro degli anni, la striscia delle anteprime di un
// cluster, il collegamento all'originale sotto ogni popup e i comandi del
// pannello (clic, tastiera, ruoli).
// window.mappaFoto.pronta si risolve quando tutti i marcatori sono stati aggiunti
// e il pannello è collegato; window.mappaFoto.mondo quando anche i contorni e i
// paesi visitati sono disegnati. Tutte e due col momento (performance.now).
// window.mappaFoto.campo dà il posto di ogni campo, per nome, nel record di un
// marcatore (marcatore.record).
(function () {
  'use strict';
  // I dati li scrive scrivi_dati_json (mappa/pagina_web.cpp), dove l'ordine è
  // descritto per intero: livelli [nome, url, attribuzione, mostrato], icone
  // [svg], gruppi [nome, mostrato, cluster, area], ogni cluster un elenco di
  // record di marcatore, area null o [codice del paese, colore]; pezzi, i pezzi
  // diversi dell'html dei popup; percorsi [lat, lon, ...]. I campi del record di
  // un marcatore si leggono per nome: CAMPO.nome è il posto che dati.campi dà al
  // campo di quel nome.
  var dati = JSON.parse(document.getElementById('dati-mappa').textContent);
  var CAMPO = {};
  dati.campi.forEach(function (nome, posto) { CAMPO[nome] = posto; });
  var mappa = L.map('mappa', {center: dati.centro, zoom: dati.zoom, maxZoom: 18, zoomControl: false});
  L.control.zoom({zoomInTitle: 'Ingrandisci', zoomOutTitle: 'Riduci'}).addTo(mappa);
  var crediti = mappa.attributionControl;
  crediti.setPrefix(String(crediti.options.prefix).replace('A JavaScript library for interactive maps',
                                                           'Una libreria JavaScript per mappe interattive'));
  // px: sotto questa larghezza il pannello parte chiuso, si chiude mentre una
  // striscia o un popup sono aperti e lascia il posto alla striscia.
  var STRETTO = 600;
  function stretto() { return mappa.getContainer().clientWidth < STRETTO; }
  var MARGINE = 10;  // px fra quel che la pagina apre e pannello, controlli, bordi

  var contorni = null, visitati = null;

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

  // L'html del popup di un record: i suoi pezzi, presi per posizione da
  // dati.pezzi, uniti senza nulla fra l'uno e l'altro. Si ricompone solo quando
  // serve.
  function frammento(record) {
    var posizioni = record[CAMPO.pezzi], pezzi = new Array(posizioni.length);
    for (var i = 0; i < posizioni.length; i++) pezzi[i] = dati.pezzi[posizioni[i]];
    return pezzi.join('');
  }

  // Il contenuto di ogni popup: una funzione sola, che legge i dati del marcatore.
  // Sotto la cornice, fuori
  // dal suo frammento, il collegamento "Apri la foto" all'originale, in una scheda
  // nuova, con la nota accanto se il browser non ne mostra il formato.
  function cornice(marcatore) {
    var m = marcatore.record;
    var f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-same-origin');
    f.setAttribute('width', m[CAMPO.larghezza]);
    f.setAttribute('height', m[CAMPO.altezza]);
    f.style.border = '0';
    f.srcdoc = frammento(m);
    if (!m[CAMPO.url]) return f;
    var contenuto = document.createElement('div');
    contenuto.appendChild(f);
    var riga = L.DomUtil.create('div', 'apri-foto', contenuto);
    var a = L.DomUtil.create('a', '', riga);
    a.setAttribute('href', m[CAMPO.url]);
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = 'Apri la foto';
    if (m[CAMPO.nota]) L.DomUtil.create('span', 'nota-formato', riga).textContent = m[CAMPO.nota];
    return contenuto;
  }

  // Il popup di una foto: su uno schermo stretto chiude il pannello mentre è
  // aperto, e si sposta nella parte della mappa che pannello, controlli e
  // striscia non coprono, con la misura che ha davvero.
  var PopupFoto = L.Popup.extend({
    onAdd: function (m) {
      aperti.popup = this;
      adattaPannello();
      L.Popup.prototype.onAdd.call(this, m);
      if (this._closeButton) {
        this._closeButton.title = 'Chiudi';
        this._closeButton.setAttribute('aria-label', 'Chiudi la foto');
      }
    },
    onRemove: function (m) {
      L.Popup.prototype.onRemove.call(this, m);
      if (aperti.popup === this) aperti.popup = null;
      adattaPannello();
    },
    _adjustPan: function () {
      if (this._container) {
        var r = areaLibera({larghezza: this._container.offsetWidth, altezza: this._container.offsetHeight}, true);
        var d = mappa.getSize();
        this.options.autoPanPaddingTopLeft = L.point(r.sinistra, r.alto);
        this.options.autoPanPaddingBottomRight = L.point(d.x - r.destra, d.y - r.basso);
      }
      return L.Popup.prototype._adjustPan.call(this);
    }
  });
  var aperti = {popup: null};

  var MarcatoreFoto = L.Marker.extend({
    initialize: function (record) {
      this.record = record;
      L.Marker.prototype.initialize.call(this, [record[CAMPO.lat], record[CAMPO.lon]], {icon: icone[record[CAMPO.icona]]});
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
    // Tooltip e popup si legano alla prima richiesta.
    openPopup: function (latlng) {
      this._lega();
      return L.Marker.prototype.openPopup.call(this, latlng);
    },
    _lega: function () {
      if (this._legato) return;
      this._legato = true;
      this.bindTooltip(this.record[CAMPO.tooltip]);
      var popup = new PopupFoto({maxWidth: this.record[CAMPO.larghezza_massima]}, this);
      popup.setContent(cornice);
      this.bindPopup(popup);
    }
  });

  // Leaflet.markercluster 1.5.3, quando aggiunge i marcatori in più pezzi (oltre
  // chunkInterval, 200 ms), lascia vuoti i limiti di molti cluster: allora
  // zoomToShowLayer e il clic su un cluster falliscono. Dopo l'ultimo pezzo, e
  // prima del ricalcolo con cui la libreria lo chiude, si segnano da ricalcolare
  // tutti i cluster: il ricalcolo li rifà tutti.
  function rifaiLimiti(gruppoCluster) {
    var pila = [gruppoCluster._topClusterLevel];
    while (pila.length) {
      var k = pila.pop();
      k._boundsNeedUpdate = true;
      for (var i = 0; i < k._childClusters.length; i++) pila.push(k._childClusters[i]);
    }
  }

  // Ogni cluster riceve tutti i suoi marcatori in un solo addLayers.
  var attese = [];
  var gruppi = dati.gruppi.map(function (g) {
    var gruppo = L.featureGroup();
    if (g[1]) gruppo.addTo(mappa);
    var cluster = g[2].map(function (records) {
      var fine;
      attese.push(new Promise(function (risolvi) { fine = risolvi; }));
      var aPezzi = false;
      var c = L.markerClusterGroup({chunkedLoading: true, zoomToBoundsOnClick: false, spiderfyOnMaxZoom: false,
                                    chunkProgress: function (fatti, totale) {
        if (fatti < totale) {
          aPezzi = true;
          return;
        }
        if (aPezzi) rifaiLimiti(c);
        aPezzi = false;
        fine();
      }});
      gruppo.addLayer(c);
      // Clic o Invio su un cluster: striscia o zoom (cliccaCluster).
      c.on('clusterclick clusterkeypress', function (e) {
        if (e.type === 'clusterkeypress' && !(e.originalEvent && e.originalEvent.keyCode === 13)) return;
        cliccaCluster(e.layer);
      });
      // I marcatori anche per anno, per il filtro degli anni.
      var marcatori = new Array(records.length);
      c.perAnno = {};
      for (var i = 0; i < records.length; i++) {
        var m = marcatori[i] = new MarcatoreFoto(records[i]);
        m.cluster = c;
        var anno = records[i][CAMPO.anno] || 0;
        (c.perAnno[anno] || (c.perAnno[anno] = [])).push(m);
      }
      c.addLayers(marcatori);
      if (!g[1]) fine();
      return c;
    });
    return {nome: g[0], gruppo: gruppo, cluster: cluster, area: g[3], records: g[2]};
  });

  var selettore = null;
  if (dati.selettore) {
    selettore = L.control.layers(null, null, {collapsed: dati.selettore.compresso});
    livelli.forEach(function (l) { selettore.addBaseLayer(l.livello, l.nome); });
    gruppi.forEach(function (g) { selettore.addOverlay(g.gruppo, g.nome); });
    selettore.addTo(mappa);
    selettore._layersLink.title = 'Livelli';
    selettore._layersLink.setAttribute('aria-label', 'Livelli');
  }

  var percorsi = (dati.percorsi || []).map(function (piatto) {
    var posizioni = [];
    for (var i = 0; i + 1 < piatto.length; i += 2) posizioni.push([piatto[i], piatto[i + 1]]);
    return L.polyline(posizioni, {className: 'linea-viaggio', color: '#e4572e', weight: 4, opacity: 0.9,
                                  interactive: false});
  });
  var percorsoMostrato = null;

  new (L.Control.extend({
    options: {position: 'topleft'},
    onAdd: function () {
      var barra = L.DomUtil.create('div', 'leaflet-bar controllo-tutte');
      var a = L.DomUtil.create('a', '', barra);
      a.href = '#';
      a.title = 'Mostra tutte le foto';
      a.setAttribute('role', 'button');
      a.setAttribute('aria-label', 'Mostra tutte le foto');
      a.innerHTML = '<svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true"><path d="M3 8V3h5M12 3h5v5' +
        'M17 12v5h-5M8 17H3v-5" fill="none" stroke="currentColor" stroke-width="2"/></svg>';
      L.DomEvent.disableClickPropagation(barra);
      L.DomEvent.on(a, 'click', function (e) {
        L.DomEvent.preventDefault(e);
        inquadra(limiti(gruppi));
      });
      return barra;
    }
  }))().addTo(mappa);

  var filtroAnni = aggiungiFiltroAnni();
  var striscia = null;

  var pannelloPronto = new Promise(function (risolvi) {
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', function () { collegaPannello(); risolvi(); });
    else {
      collegaPannello();
      risolvi();
    }
  });

  // Il mondo si disegna dopo i marcatori, nel compito successivo: i marcatori
  // arrivano prima, e un attimo dopo i contorni sotto di loro. mondo si risolve col
  // momento (performance.now) in cui contorni e paesi visitati sono sulla mappa.
  var marcatoriPronti = Promise.all(attese);
  var mondo = marcatoriPronti.then(function () {
    return new Promise(function (risolvi) {
      setTimeout(function () {
        contorni = disegnaContorni(typeof CONTORNI_PAESI === 'undefined' ? null : CONTORNI_PAESI);
        visitati = contorni && paesiVisitati(contorni.paesi);
        if (visitati && selettore) selettore.addOverlay(visitati, 'Paesi visitati');
        window.mappaFoto.contorni = contorni && contorni.livello;
        window.mappaFoto.visitati = visitati;
        risolvi(performance.now());
      }, 0);
    });
  });

  window.mappaFoto = {mappa: mappa, livelli: livelli, gruppi: gruppi, campo: CAMPO, contorni: null, visitati: null,
                      percorsi: percorsi, filtroAnni: filtroAnni, mondo: mondo,
                      striscia: function () { return striscia; },
                      pronta: Promise.all([marcatoriPronti, pannelloPronto]).then(function () {
                        return performance.now();
                      })};

  // --- Contorni dei paesi ---------------------------------------------------

  // Il credito dei dati dei paesi: sta sul livello dei contorni, che è sulla
  // mappa con l'una e con l'altra base.
  var CREDITO_PAESI = 'paesi: geo-maps (&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> ' +
    'contributors), country-coder, i18n-iso-countries';
  // La tinta dei paesi visitati sbiadisce dallo zoom 8 e sparisce al 12: alle
  // scale delle strade non copre la mappa.
  function intensitaVisitati(zoom) { return Math.max(0, Math.min(1, (12 - zoom) / 4)); }

  // Decodifica gli archi (varint zigzag, cinque bit per carattere base64url,
  // il sesto dice "continua"; numero di punti, primo punto, poi differenze) e
  // disegna ogni paese, riempito, in un pane sotto quello delle tile, su canvas.
  function disegnaContorni(c) {
    if (!c) return null;
    var ALFABETO = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
    var valore = {};
    for (var k = 0; k < ALFABETO.length; k++) valore[ALFABETO.charCodeAt(k)] = k;
    var testo = c.archi, pos = 0;
    function intero() {
      var z = 0, peso = 1, v;
      do {
        v = valore[testo.charCodeAt(pos++)];
        z += (v & 31) * peso;
        peso *= 32;
      } while (v >= 32);
      return z % 2 ? -(z + 1) / 2 : z / 2;
    }
    var archi = [];
    while (pos < testo.length) {
      var n = intero(), x = 0, y = 0, punti = new Array(n);
      for (var i = 0; i < n; i++) {
        x += intero();
        y += intero();
        punti[i] = L.latLng(y / c.scala, x / c.scala);
      }
      archi.push(punti);
    }
    function anello(riferimenti) {
      var esito = [];
      riferimenti.forEach(function (r) {
        var punti = r >= 0 ? archi[r] : archi[~r].slice().reverse();
        for (var i = esito.length ? 1 : 0; i < punti.length; i++) esito.push(punti[i]);
      });
      return esito;
    }
    var pane = mappa.createPane('contorni');
    pane.style.zIndex = 150;  // sotto le tile (200)
    // Tutti i paesi in un solo poligono multiplo: un solo oggetto da proiettare e
    // disegnare a ogni zoom.
    var paesi = {}, tutti = [];
    Object.keys(c.paesi).forEach(function (cc) {
      paesi[cc] = c.paesi[cc].map(function (p) { return p.map(anello); });
      tutti.push.apply(tutti, paesi[cc]);
    });
    var livello = L.polygon(tutti, {renderer: L.canvas({pane: 'contorni'}), interactive: false,
                                    color: '#9a9a9a', weight: 0.8, fillColor: '#f2efe9', fillOpacity: 1,
                                    attribution: CREDITO_PAESI});
    livello.addTo(mappa);
    return {paesi: paesi, livello: livello};
  }

  // Un paese con foto prende il colore dei suoi marcatori, trasparente, sopra le
  // tile e sotto i marcatori; passandoci sopra si leggono nome e conteggio.
  function paesiVisitati(contorniPaesi) {
    var disegno = L.canvas();
    var livello = L.layerGroup();
    gruppi.forEach(function (g) {
      if (!g.area || !contorniPaesi[g.area[0]]) return;
      var poligono = L.polygon(contorniPaesi[g.area[0]], {renderer: disegno, color: g.area[1], weight: 1,
                                                          opacity: 0.8, fillColor: g.area[1], fillOpacity: 0.35});
      poligono.bindTooltip(g.nome, {sticky: true});
      poligono.paese = g.area[0];
      livello.addLayer(poligono);
    });
    if (!livello.getLayers().length) return null;
    function sbiadisci() {
      var k = intensitaVisitati(mappa.getZoom());
      livello.eachLayer(function (p) { p.setStyle({opacity: 0.8 * k, fillOpacity: 0.35 * k}); });
    }
    sbiadisci();
    mappa.on('zoomend', sbiadisci);
    livello.addTo(mappa);
    return livello;
  }

  // --- Inquadrature ---------------------------------------------------------

  // La parte della mappa che pannello, controlli e (con conStriscia) striscia
  // non coprono, come rettangolo in coordinate della mappa. Ogni ostacolo che
  // vi entra la taglia da uno dei quattro lati: quello che lascia più area fra
  // i tagli che lasciano almeno la misura chiesta, se ce ne sono.
  function areaLibera(minimo, conStriscia) {
    var c = mappa.getContainer(), r = c.getBoundingClientRect();
    var area = {sinistra: MARGINE, alto: MARGINE, destra: r.width - MARGINE, basso: r.height - MARGINE};
    var ostacoli = [];
    var pannello = trovaPannello();
    if (pannello && pannello.style.visibility !== 'hidden') ostacoli.push(pannello);
    if (conStriscia && striscia) ostacoli.push(striscia.elemento);
    ostacoli.push.apply(ostacoli, c.querySelectorAll('.leaflet-control'));
    ostacoli.forEach(function (elemento) {
      var o = elemento.getBoundingClientRect();
      if (!o.width || !o.height) return;
      var sx = o.left - r.left - MARGINE, dx = o.right - r.left + MARGINE;
      var su = o.top - r.top - MARGINE, giu = o.bottom - r.top + MARGINE;
      if (dx <= area.sinistra || sx >= area.destra || giu <= area.alto || su >= area.basso) return;
      var tagli = [L.extend({}, area, {sinistra: dx}), L.extend({}, area, {destra: sx}),
                   L.extend({}, area, {alto: giu}), L.extend({}, area, {basso: su})];
      var migliore = null, valore = -1;
      tagli.forEach(function (t) {
        var l = t.destra - t.sinistra, h = t.basso - t.alto;
        var v = l > 0 && h > 0 ? l * h : 0;
        if (minimo && (l < minimo.larghezza || h < minimo.altezza)) v /= 1e9;
        if (v > valore) {
          valore = v;
          migliore = t;
        }
      });
      area = migliore;
    });
    return area;
  }

  // Lo zoom più basso di ogni inquadratura: quello a cui il mondo riempie la
  // larghezza della mappa.
  function zoomMinimo() {
    return Math.max(0, Math.ceil(Math.log(mappa.getSize().x / 256) / Math.LN2));
  }

  // Inquadra i limiti nella parte libera della mappa, come fitBounds ma senza
  // scendere sotto zoomMinimo e senza mostrare il vuoto oltre i poli quando il
  // mondo è più alto della mappa.
  function inquadra(limite) {
    if (!limite || !limite.isValid()) return;
    var r = areaLibera(null, true), d = mappa.getSize();
    var alto = L.point(r.sinistra, r.alto), basso = L.point(d.x - r.destra, d.y - r.basso);
    var zoom = mappa.getBoundsZoom(limite, false, alto.add(basso));
    zoom = Math.max(zoomMinimo(), Math.min(15, zoom));
    var sw = mappa.project(limite.getSouthWest(), zoom), ne = mappa.project(limite.getNorthEast(), zoom);
    var centro = sw.add(ne).divideBy(2).add(basso.subtract(alto).divideBy(2));
    var mondo = 256 * Math.pow(2, zoom);
    if (mondo >= d.y) centro.y = Math.max(d.y / 2, Math.min(mondo - d.y / 2, centro.y));
    mappa.setView(mappa.unproject(centro, zoom), zoom);
  }

  // I limiti delle foto dei gruppi dati, dai record: valgono anche per i marcatori
  // chiusi nei cluster o nei gruppi nascosti.
  function limiti(elenco) {
    var limite = L.latLngBounds([]);
    elenco.forEach(function (g) {
      g.records.forEach(function (records) {
        for (var i = 0; i < records.length; i++) limite.extend([records[i][CAMPO.lat], records[i][CAMPO.lon]]);
      });
    });
    return limite;
  }

  function mostraPercorso(indice) {
    if (percorsoMostrato) percorsoMostrato.remove();
    percorsoMostrato = percorsi[indice];
    percorsoMostrato.addTo(mappa);
    inquadra(percorsoMostrato.getBounds());
  }

  function mostraPaese(g) {
    if (!mappa.hasLayer(g.gruppo)) g.gruppo.addTo(mappa);
    inquadra(limiti([g]));
  }

  // --- Striscia delle anteprime di un cluster -------------------------------

  var MASSIMO_STRISCIA = 50;

  // Un cluster piccolo, o qualunque cluster all'ultimo zoom, apre la striscia
  // delle sue foto; uno più grande si allarga come prima.
  function cliccaCluster(k) {
    if (k.getChildCount() <= MASSIMO_STRISCIA || mappa.getZoom() >= mappa.getMaxZoom()) apriStriscia(k.getAllChildMarkers());
    else k.zoomToBounds();
  }

  // La sorgente dell'anteprima è quella dell'immagine nel frammento del popup.
  function sorgenteAnteprima(record) {
    var trovata = /<img src="([^"]*)"/.exec(frammento(record));
    if (!trovata) return '';
    var d = document.createElement('textarea');
    d.innerHTML = trovata[1];
    return d.value;
  }

  // Le anteprime del cluster dalla più recente (quelle senza data in fondo), con
  // la data sotto, dove pannello e controlli non le coprono. Si decodificano
  // solo quelle che entrano in vista. Clic (o tocco, o Invio) apre il popup
  // della foto; le frecce spostano la scelta e il popup aperto con lei; il
  // pulsante "×" chiude, come Escape quando nessun popup è aperto.
  function apriStriscia(marcatori) {
    chiudiStriscia();
    var voci = marcatori.slice().sort(function (a, b) { return b.record[CAMPO.momento] - a.record[CAMPO.momento]; });
    var elemento = L.DomUtil.create('div', 'striscia-foto', mappa.getContainer());
    L.DomEvent.disableClickPropagation(elemento);
    L.DomEvent.disableScrollPropagation(elemento);
    var scorre = L.DomUtil.create('div', 'striscia-scorre', elemento);
    scorre.setAttribute('role', 'listbox');
    scorre.setAttribute('aria-label', voci.length + ' foto');
    var chiudi = L.DomUtil.create('button', 'chiudi-striscia', elemento);
    chiudi.type = 'button';
    chiudi.title = 'Chiudi la striscia';
    chiudi.setAttribute('aria-label', 'Chiudi la striscia');
    chiudi.textContent = '×';
    L.DomEvent.on(chiudi, 'click', chiudiStriscia);
    var osservatore = new IntersectionObserver(function (viste) {
      viste.forEach(function (v) {
        if (!v.isIntersecting) return;
        v.target.src = v.target.getAttribute('data-src');
        osservatore.unobserve(v.target);
      });
    }, {root: scorre, rootMargin: '0px 120px'});
    var pulsanti = voci.map(function (m, i) {
      var b = L.DomUtil.create('button', 'voce-striscia', scorre);
      b.type = 'button';
      b.setAttribute('role', 'option');
      b.setAttribute('aria-selected', 'false');
      b.title = new DOMParser().parseFromString(m.record[CAMPO.tooltip], 'text/html').body.textContent;
      var data = m.record[CAMPO.data] || 'senza data';
      b.setAttribute('aria-label', b.title + ', ' + data);
      var img = L.DomUtil.create('img', '', b);
      img.alt = '';
      img.setAttribute('data-src', sorgenteAnteprima(m.record));
      osservatore.observe(img);
      L.DomUtil.create('span', 'data-striscia', b).textContent = data;
      L.DomEvent.on(b, 'click', function () {
        scegli(i);
        apriPopupDi(m);
      });
      return b;
    });
    function scegli(i) {
      if (striscia.scelta >= 0) pulsanti[striscia.scelta].setAttribute('aria-selected', 'false');
      striscia.scelta = i;
      pulsanti[i].setAttribute('aria-selected', 'true');
      pulsanti[i].focus({preventScroll: true});
      pulsanti[i].scrollIntoView({block: 'nearest', inline: 'nearest'});
    }
    // Una freccia sposta la scelta; se il popup di una foto della striscia è
    // aperto, si apre quello della nuova.
    function sposta(passo) {
      var i = Math.max(0, Math.min(pulsanti.length - 1, striscia.scelta + passo));
      var conPopup = aperti.popup && voci.indexOf(aperti.popup._source) >= 0;
      scegli(i);
      if (conPopup) apriPopupDi(voci[i]);
    }
    var osservaMisure = new ResizeObserver(piazzaStriscia);
    striscia = {elemento: elemento, voci: voci, scelta: -1, sposta: sposta, chiudi: function () {
      osservatore.disconnect();
      osservaMisure.disconnect();
      elemento.remove();
    }};
    adattaPannello();
    piazzaStriscia();
    var pannello = trovaPannello();
    if (pannello) osservaMisure.observe(pannello);
    var filtro = mappa.getContainer().querySelector('.filtro-anni');
    if (filtro) osservaMisure.observe(filtro);
    scegli(0);
  }

  function chiudiStriscia() {
    if (!striscia) return;
    striscia.chiudi();
    striscia = null;
    adattaPannello();
  }

  // La striscia sta in basso nella parte libera della mappa, al centro, larga al
  // più quanto lei.
  function piazzaStriscia() {
    if (!striscia) return;
    var r = areaLibera(null, false), d = mappa.getSize(), stile = striscia.elemento.style;
    stile.left = (r.sinistra + r.destra) / 2 + 'px';
    stile.bottom = d.y - r.basso + 'px';
    stile.maxWidth = Math.max(0, r.destra - r.sinistra) + 'px';
  }
  mappa.on('resize', function () {
    adattaPannello();
    piazzaStriscia();
  });

  function apriPopupDi(m) {
    m.cluster.zoomToShowLayer(m, function () { m.openPopup(); });
  }

  // Escape chiude prima il popup, poi la striscia; le frecce muovono la
  // striscia, salvo dentro un campo (le voci del selettore dei livelli).
  document.addEventListener('keydown', function (e) {
    var campo = /^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName);
    if (e.key === 'Escape' && aperti.popup) mappa.closePopup();
    else if (e.key === 'Escape' && striscia) chiudiStriscia();
    else if (e.key === 'ArrowRight' && striscia && !campo) striscia.sposta(1);
    else if (e.key === 'ArrowLeft' && striscia && !campo) striscia.sposta(-1);
    else return;
    e.preventDefault();
  });

  // --- Filtro degli anni -----------------------------------------------------

  // Un pulsante per ogni anno con foto datate, dal più recente, più "senza data":
  // ognuno mostra e nasconde le sue foto in tutti i gruppi; accanto, "solo"
  // mostra soltanto le sue, e "Tutti" in fondo rimette tutti gli anni. Toglie
  // marcatori dai cluster e li rimette, senza cambiare gruppi, conteggi o
  // pannello. Su uno schermo stretto l'elenco sta dietro il pulsante "Anni".
  // Con un solo insieme di foto non c'è nulla da filtrare e il controllo non
  // compare.
  function aggiungiFiltroAnni() {
    var conteggi = {};
    gruppi.forEach(function (g) {
      g.records.forEach(function (records) {
        for (var i = 0; i < records.length; i++) {
          var anno = records[i][CAMPO.anno] || 0;
          conteggi[anno] = (conteggi[anno] || 0) + 1;
        }
      });
    });
    var anni = Object.keys(conteggi).map(Number).sort(function (a, b) { return b - a; });
    if (anni.length < 2) return null;
    var mostrati = {}, pulsanti = {};
    var compatto = stretto();
    var apri = null;
    function nome(anno) { return anno ? 'del ' + anno : 'senza data'; }
    // Mostra gli anni per cui vale vuoi(anno), in tutti i cluster.
    function mostra(vuoi) {
      var cambiati = anni.filter(function (anno) { return mostrati[anno] !== vuoi(anno); });
      if (!cambiati.length) return;
      chiudiStriscia();
      cambiati.forEach(function (anno) {
        mostrati[anno] = vuoi(anno);
        pulsanti[anno].setAttribute('aria-pressed', String(mostrati[anno]));
      });
      gruppi.forEach(function (g) {
        g.cluster.forEach(function (c) {
          var via = [], su = [];
          cambiati.forEach(function (anno) {
            var m = c.perAnno[anno];
            if (m) Array.prototype.push.apply(mostrati[anno] ? su : via, m);
          });
          if (via.length) c.removeLayers(via);
          if (su.length) c.addLayers(su);
        });
      });
      if (apri) {
        var visti = anni.filter(function (anno) { return mostrati[anno]; });
        apri.textContent = visti.length === anni.length ? 'Anni' :
          visti.length === 1 ? 'Anni: ' + (visti[0] || 'senza data') : 'Anni: ' + visti.length + ' di ' + anni.length;
      }
    }
    var controllo = L.control({position: compatto ? 'topright' : 'bottomright'});
    controllo.onAdd = function () {
      var barra = L.DomUtil.create('div', 'leaflet-bar filtro-anni');
      barra.setAttribute('role', 'group');
      barra.setAttribute('aria-label', 'Anni delle foto');
      var elenco = L.DomUtil.create('div', 'elenco-anni', barra);
      elenco.id = 'elenco-anni';
      if (compatto) {
        apri = L.DomUtil.create('button', 'apri-anni', barra);
        barra.insertBefore(apri, elenco);
        apri.type = 'button';
        apri.textContent = 'Anni';
        apri.title = 'Filtra le foto per anno';
        apri.setAttribute('aria-controls', elenco.id);
        apri.setAttribute('aria-expanded', 'false');
        elenco.hidden = true;
        var apriChiudi = function (aperto) {
          elenco.hidden = !aperto;
          apri.setAttribute('aria-expanded', String(aperto));
        };
        L.DomEvent.on(apri, 'click', function () { apriChiudi(elenco.hidden); });
        mappa.on('click', function () { apriChiudi(false); });
      }
      anni.forEach(function (anno) {
        mostrati[anno] = true;
        var riga = L.DomUtil.create('div', 'riga-anno', elenco);
        var b = pulsanti[anno] = L.DomUtil.create('button', 'anno', riga);
        b.type = 'button';
        b.textContent = anno ? String(anno) : 'senza data';
        b.title = 'Mostra o nascondi le foto ' + nome(anno) + ' (' + conteggi[anno] + ' foto)';
        b.setAttribute('aria-pressed', 'true');
        L.DomEvent.on(b, 'click', function () {
          mostra(function (a) { return a === anno ? !mostrati[a] : mostrati[a]; });
        });
        var solo = L.DomUtil.create('button', 'solo-anno', riga);
        solo.type = 'button';
        solo.textContent = 'solo';
        solo.title = 'Mostra solo le foto ' + nome(anno);
        solo.setAttribute('aria-label', 'Solo ' + (anno ? String(anno) : 'senza data'));
        L.DomEvent.on(solo, 'click', function () {
          mostra(function (a) { return a === anno; });
        });
      });
      var tutti = L.DomUtil.create('button', 'tutti-anni', elenco);
      tutti.type = 'button';
      tutti.textContent = 'Tutti';
      tutti.title = 'Mostra le foto di tutti gli anni';
      L.DomEvent.on(tutti, 'click', function () {
        mostra(function () { return true; });
      });
      L.DomEvent.disableClickPropagation(barra);
      L.DomEvent.disableScrollPropagation(barra);
      return barra;
    };
    controllo.addTo(mappa);
    return {anni: anni, mostrati: mostrati};
  }

  // --- Pannello -------------------------------------------------------------

  // Un elemento del pannello diventa un pulsante: Tab lo raggiunge, Invio e
  // Spazio fanno quel che fa il clic.
  function pulsante(elemento, etichetta, azione, titolo) {
    elemento.setAttribute('role', 'button');
    elemento.setAttribute('tabindex', '0');
    if (etichetta) elemento.setAttribute('aria-label', etichetta);
    if (titolo) elemento.title = titolo;
    if (azione) elemento.addEventListener('click', azione);
    elemento.addEventListener('keydown', function (e) {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      elemento.click();
    });
  }

  // Il pannello è l'elemento che contiene le intestazioni: ognuna apre e chiude
  // la lista che la segue, prima quella dei paesi e poi quella dei viaggi.
  function trovaPannello() {
    var intestazione = document.querySelector('.intestazione');
    return intestazione && intestazione.parentElement;
  }

  // Il testo di un elemento da leggere ad alta voce: senza bandiere né altri
  // simboli, gli spazi ridotti a uno.
  function testoParlato(elemento) {
    return elemento.textContent.replace(/[\u{1F1E6}-\u{1F1FF}\u{E0020}-\u{E007F}\uFE0F]|\p{Extended_Pictographic}/gu, '')
      .replace(/\s+/g, ' ').trim();
  }

  // Le intestazioni e le liste del pannello, e le liste che la pagina ha
  // chiuso da sé (per riaprirle quando striscia e popup si chiudono).
  var intestazioni = [], liste = [], piegate = null, riapertura = null;

  // Chiude le liste aperte del pannello; restituisce quali.
  function piegaPannello() {
    var chiuse = [];
    intestazioni.forEach(function (intestazione, i) {
      if (liste[i].classList.contains('nascosta')) return;
      intestazione.click();
      chiuse.push(i);
    });
    return chiuse;
  }

  // Su uno schermo stretto il pannello si chiude mentre la striscia o un popup
  // sono aperti, e sparisce mentre c'è la striscia, che prende il suo posto;
  // quando tutti e due si chiudono torna com'era, se nessuno l'ha toccato.
  function adattaPannello() {
    var pannello = trovaPannello();
    if (!pannello) return;
    var copre = stretto() && (aperti.popup || striscia);
    pannello.style.visibility = stretto() && striscia ? 'hidden' : '';
    if (copre) {
      if (!piegate) piegate = piegaPannello();
      return;
    }
    // La chiusura di un popup che passa a un altro marcatore non riapre nulla.
    if (!piegate || riapertura) return;
    riapertura = setTimeout(function () {
      riapertura = null;
      if (stretto() && (aperti.popup || striscia) || !piegate) return;
      var daRiaprire = piegate;
      piegate = null;
      daRiaprire.forEach(function (i) {
        if (liste[i].classList.contains('nascosta')) intestazioni[i].click();
      });
    }, 0);
  }

  // Il paese di casa: quello con più giorni diversi di foto; a parità, il primo
  // nell'ordine del pannello. -1 senza foto datate.
  function paeseDiCasa(gruppiPaese) {
    var casa = -1, massimo = 0;
    gruppiPaese.forEach(function (g, i) {
      var giorni = {}, n = 0;
      g.records.forEach(function (records) {
        for (var k = 0; k < records.length; k++) {
          var giorno = Math.floor(records[k][CAMPO.momento] / 1e6);
          if (giorno && !giorni[giorno]) {
            giorni[giorno] = true;
            n++;
          }
        }
      });
      if (n > massimo) {
        massimo = n;
        casa = i;
      }
    });
    return casa;
  }

  // I viaggi tutti nel paese di casa vanno in fondo alla lista, chiusi sotto una
  // riga "N viaggi in 🇮🇹 Italia (casa)" che li apre e li richiude; i viaggi
  // all'estero restano in testa nel loro ordine. Un viaggio è tutto in casa
  // quando la sua riga dei paesi è proprio quella del paese di casa.
  function raggruppaViaggiInCasa(righeViaggi, rigaCasa) {
    var casa = rigaCasa.firstElementChild.textContent;
    var inCasa = Array.prototype.filter.call(righeViaggi, function (riga) {
      return riga.children[1] && riga.children[1].textContent === casa;
    });
    if (inCasa.length < 2) return;
    var lista = inCasa[0].parentElement;
    var riga = L.DomUtil.create('div', 'riga-casa', lista);
    riga.textContent = inCasa.length + ' viaggi in ' + casa + ' (casa)';
    var contenitore = L.DomUtil.create('div', 'viaggi-casa', lista);
    contenitore.id = 'viaggi-casa';
    contenitore.hidden = true;
    inCasa.forEach(function (r) { contenitore.appendChild(r); });
    riga.setAttribute('aria-controls', contenitore.id);
    riga.setAttribute('aria-expanded', 'false');
    pulsante(riga, null, function () {
      contenitore.hidden = !contenitore.hidden;
      riga.setAttribute('aria-expanded', String(!contenitore.hidden));
    }, 'Mostra o nascondi i viaggi in casa');
  }

  // Una riga scelta su uno schermo stretto chiude il pannello, poi inquadra.
  function azioneRiga(azione) {
    return function () {
      if (stretto()) {
        piegate = null;
        piegaPannello();
      }
      azione();
    };
  }

  // Le righe si trovano per posizione: le righe dei paesi sono nell'ordine dei
  // gruppi che hanno un paese, quelle dei viaggi nell'ordine dei percorsi.
  function collegaPannello() {
    var pannello = trovaPannello();
    if (!pannello) return;
    intestazioni = Array.prototype.slice.call(pannello.querySelectorAll('.intestazione'));
    liste = intestazioni.map(function (i) { return i.nextElementSibling; });
    var titoli = ["Apri o chiudi l'elenco dei paesi", "Apri o chiudi l'elenco dei viaggi"];
    intestazioni.forEach(function (intestazione, i) {
      var lista = liste[i];
      // La posizione nella lista resta quando la lista si chiude e si riapre.
      var scorrimento = 0;
      lista.addEventListener('scroll', function () { scorrimento = lista.scrollTop; });
      var aggiorna = function () {
        var aperta = !lista.classList.contains('nascosta');
        intestazione.setAttribute('aria-expanded', String(aperta));
        if (aperta) lista.scrollTop = scorrimento;
        piegate = null;
      };
      lista.setAttribute('role', 'list');
      intestazione.setAttribute('aria-controls', lista.id);
      // Il nome: i testi dell'intestazione senza la freccia, separati da virgole.
      var copia = intestazione.cloneNode(true);
      Array.prototype.forEach.call(copia.querySelectorAll('.freccia'), function (f) { f.remove(); });
      var parti = Array.prototype.map.call(copia.children, function (d) {
        return testoParlato(d).replace(/ · /g, ', ');
      });
      pulsante(intestazione, parti.join(', '), aggiorna, titoli[i]);
      aggiorna();
    });
    var gruppiPaese = gruppi.filter(function (g) { return g.area; });
    var righePaesi = liste[0] ? liste[0].children : [];
    var paesiCollegati = righePaesi.length === gruppiPaese.length;
    if (paesiCollegati)
      Array.prototype.forEach.call(righePaesi, function (riga, i) {
        riga.classList.add('riga-mappa');
        pulsante(riga, testoParlato(riga.children[0]) + ', ' + testoParlato(riga.children[1]) + ' foto',
                 azioneRiga(function () { mostraPaese(gruppiPaese[i]); }), 'Mostra il paese sulla mappa');
      });
    var righeViaggi = liste[1] ? Array.prototype.slice.call(liste[1].children) : [];
    if (righeViaggi.length === percorsi.length)
      righeViaggi.forEach(function (riga, i) {
        riga.classList.add('riga-mappa');
        var parti = Array.prototype.map.call(riga.children, function (d) {
          return testoParlato(d).replace(/ · /g, ', ');
        });
        pulsante(riga, parti.join(', '), azioneRiga(function () { mostraPercorso(i); }),
                 'Mostra il viaggio sulla mappa');
      });
    var casa = paesiCollegati && gruppiPaese.length > 1 ? paeseDiCasa(gruppiPaese) : -1;
    if (casa >= 0 && righeViaggi.length) raggruppaViaggiInCasa(righeViaggi, righePaesi[casa]);
    // Su uno schermo stretto il pannello parte chiuso (si chiudono le liste
    // aperte) e sale sopra l'attribuzione, che lì va su più righe.
    if (stretto()) {
      piegaPannello();
      var attribuzione = mappa.getContainer().querySelector('.leaflet-control-attribution');
      if (attribuzione) pannello.style.bottom = Math.max(24, attribuzione.offsetHeight + 8) + 'px';
    }
  }
})();
