"use strict";
// The page's drawing: the now page and the plots, from the JSON of /api/now and /api/series,
// every text from the archive put in as text, never as markup.
(function () {
  const page = document.body.dataset;
  const TEXTS = {
    en: {
      outdoor_temp_c: "Outdoor temperature", indoor_temp_c: "Indoor temperature",
      outdoor_temp_min_c: "Outdoor temperature, minimum", outdoor_temp_max_c: "Outdoor temperature, maximum",
      indoor_humidity_pct: "Indoor humidity", outdoor_humidity_pct: "Outdoor humidity",
      outdoor_humidity_min_pct: "Outdoor humidity, minimum", outdoor_humidity_max_pct: "Outdoor humidity, maximum",
      indoor_dew_point_c: "Indoor dew point", outdoor_dew_point_c: "Outdoor dew point",
      outdoor_dew_point_min_c: "Outdoor dew point, minimum", outdoor_dew_point_max_c: "Outdoor dew point, maximum",
      pressure_hpa: "Pressure", wind_speed_mps: "Wind", gust_speed_mps: "Gust", wind_direction_deg: "Wind direction",
      wind_max_speed_mps: "Wind, maximum", wind_max_direction_deg: "Wind direction at the maximum",
      wind_chill_c: "Wind chill", wind_chill_min_c: "Wind chill, minimum", rain_rate_mm_h: "Rain rate",
      rain_yesterday_mm: "Rain yesterday", rain_since_baseline_mm: "Rain since the baseline",
      rain_total_mm: "Rain counter", rain_hourly: "Rain per hour", rain_daily: "Rain per day",
      forecast: "Forecast", trend: "Trend", power: "Power", batteries: "batteries", mains: "mains",
      low_battery: "LOW BATTERY", reading: "Reading", value: "Value", time: "Time", age: "Age",
      missing: "--", out_of_range: "out of range", beacons: "Last beacons", links: "Links",
      notices: "Lasting notices", none: "none", stale: "The newest record is {age} old: meteobcn may be stopped.",
      stopped: "No beacon for {age}.", nobeacon: "No beacon in the archive.", empty: "The archive holds no observation yet.",
      callsign: "Callsign", comment: "Comment", header: "Position header", nocall: "no callsign yet",
      temperature: "Temperature and dew point", humidity: "Humidity", pressure: "Pressure",
      wind: "Wind speed, gusts and direction", rain: "Rain rate", rain_totals: "Rain totals",
      min: "min", max: "max", mean: "mean", updated: "Updated", from: "from", to: "to",
    },
    it: {
      outdoor_temp_c: "Temperatura esterna", indoor_temp_c: "Temperatura interna",
      outdoor_temp_min_c: "Temperatura esterna minima", outdoor_temp_max_c: "Temperatura esterna massima",
      indoor_humidity_pct: "Umidità interna", outdoor_humidity_pct: "Umidità esterna",
      outdoor_humidity_min_pct: "Umidità esterna minima", outdoor_humidity_max_pct: "Umidità esterna massima",
      indoor_dew_point_c: "Punto di rugiada interno", outdoor_dew_point_c: "Punto di rugiada esterno",
      outdoor_dew_point_min_c: "Punto di rugiada minimo", outdoor_dew_point_max_c: "Punto di rugiada massimo",
      pressure_hpa: "Pressione", wind_speed_mps: "Vento", gust_speed_mps: "Raffica", wind_direction_deg: "Direzione del vento",
      wind_max_speed_mps: "Vento massimo", wind_max_direction_deg: "Direzione del vento massimo",
      wind_chill_c: "Raffreddamento vento", wind_chill_min_c: "Raffreddamento vento minimo", rain_rate_mm_h: "Intensità pioggia",
      rain_yesterday_mm: "Pioggia di ieri", rain_since_baseline_mm: "Pioggia dall'azzeramento",
      rain_total_mm: "Contatore pioggia", rain_hourly: "Pioggia oraria", rain_daily: "Pioggia giornaliera",
      forecast: "Previsione", trend: "Tendenza", power: "Alimentazione", batteries: "batterie", mains: "alimentatore",
      low_battery: "BATTERIA SCARICA", reading: "Misura", value: "Valore", time: "Ora", age: "Età",
      missing: "--", out_of_range: "fuori scala", beacons: "Ultimi beacon", links: "Collegamenti",
      notices: "Avvisi in corso", none: "nessuno", stale: "Il dato più recente ha {age}: meteobcn potrebbe essere fermo.",
      stopped: "Nessun beacon da {age}.", nobeacon: "Nessun beacon nell'archivio.", empty: "L'archivio non ha ancora osservazioni.",
      callsign: "Nominativo", comment: "Commento", header: "Intestazione di posizione", nocall: "nessun nominativo",
      temperature: "Temperatura e punto di rugiada", humidity: "Umidità", pressure: "Pressione",
      wind: "Vento, raffiche e direzione", rain: "Intensità pioggia", rain_totals: "Precipitazioni",
      min: "min", max: "max", mean: "media", updated: "Aggiornato", from: "da", to: "a",
    },
  };
  const T = TEXTS[page.lang] || TEXTS.en;
  const locale = page.lang === "it" ? "it-IT" : "en-GB";
  const SVG = "http://www.w3.org/2000/svg";
  const COLOURS = ["#c0392b", "#2471a3", "#1e8449", "#7d3c98", "#b9770e"];
  const PLOTS = [
    { id: "temperature", series: ["outdoor_temp_c", "outdoor_dew_point_c"] },
    { id: "humidity", series: ["outdoor_humidity_pct"] },
    { id: "pressure", series: ["pressure_hpa"] },
    { id: "wind", series: ["wind_speed_mps", "gust_speed_mps"], direction: true },
    { id: "rain", series: ["rain_rate_mm_h"] },
    { id: "rain_totals", bars: ["rain_hourly", "rain_daily"] },
  ];

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svg(tag, attributes) {
    const e = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {})) e.setAttribute(name, value);
    return e;
  }
  function when(ms) { return new Date(ms).toLocaleString(locale); }
  function age(ms, now) {
    const s = Math.max(0, Math.round((now - ms) / 1000));
    if (s < 120) return s + " s";
    if (s < 7200) return Math.round(s / 60) + " min";
    if (s < 172800) return Math.round(s / 3600) + " h";
    return Math.round(s / 86400) + " d";
  }
  function number(value) {
    return value === null ? T.missing : value.toLocaleString(locale, { maximumFractionDigits: 1 });
  }
  async function json(url) {
    const response = await fetch(url, { cache: "no-store" });
    if (!response.ok) throw new Error(await response.text());
    return response.json();
  }
  function problem(message) {
    const box = document.getElementById("problem");
    box.textContent = message;
    box.hidden = !message;
  }

  function table(head, rows) {
    const t = element("table");
    const tr = element("tr");
    for (const h of head) tr.appendChild(element("th", "", h));
    t.appendChild(tr);
    for (const row of rows) t.appendChild(row);
    return t;
  }
  function row(cells, id) {
    const tr = element("tr");
    if (id) tr.id = id;
    for (const c of cells) tr.appendChild(c instanceof Node ? c : element("td", "", c));
    return tr;
  }

  function renderNow(now) {
    const main = document.getElementById("content");
    main.replaceChildren();
    const marks = [];
    if (now.stale) marks.push(T.stale.replace("{age}", age(now.newest_ms, now.now_ms)));
    if (now.beacons.length === 0) marks.push(T.nobeacon);
    else if (now.beacons_stopped) marks.push(T.stopped.replace("{age}", age(now.beacons[0].at_ms, now.now_ms)));
    for (const mark of marks) main.appendChild(element("p", "mark", mark));

    const id = element("section", "identity");
    const who = now.identity;
    id.appendChild(element("h2", "callsign", who && who.callsign !== null ? who.callsign : T.nocall));
    if (who) {
      id.appendChild(element("p", "comment", who.comment));
      id.appendChild(element("p", "header", who.header));
    }
    main.appendChild(id);

    const o = now.observation;
    if (!o) {
      main.appendChild(element("p", "mark", T.empty));
    } else {
      const states = o.states ? JSON.parse(o.states) : {};
      const rows = o.readings.map((r) => {
        const value = element("td", "value");
        value.dataset.value = r.value === null ? "" : String(r.value);
        value.textContent = r.value === null ? (states[r.name] === "out_of_range" ? T.out_of_range : T.missing)
                                             : number(r.value) + " " + r.unit;
        return row([T[r.name] || r.name, value, when(o.at_ms), age(o.at_ms, now.now_ms)], "reading-" + r.name);
      });
      rows.push(row([T.forecast, o.forecast, when(o.at_ms), age(o.at_ms, now.now_ms)], "reading-forecast"));
      rows.push(row([T.power, (o.on_batteries ? T.batteries : T.mains) + (o.low_battery ? " " + T.low_battery : ""),
                     when(o.at_ms), age(o.at_ms, now.now_ms)], "reading-power"));
      main.appendChild(table([T.reading, T.value, T.time, T.age], rows));
    }

    main.appendChild(element("h2", "", T.beacons));
    const list = element("ol", "beacons");
    for (const b of now.beacons) {
      const li = element("li");
      li.appendChild(element("time", "", when(b.at_ms)));
      li.appendChild(element("code", "", b.line));
      list.appendChild(li);
    }
    main.appendChild(now.beacons.length ? list : element("p", "", T.none));

    main.appendChild(element("h2", "", T.links));
    main.appendChild(now.links.length ? table([T.links, T.value, T.time],
      now.links.map((l) => row([l.subject, l.state + (l.detail ? ": " + l.detail : ""), when(l.at_ms)])))
      : element("p", "", T.none));
    main.appendChild(element("h2", "", T.notices));
    const notices = element("ul", "notices");
    for (const n of now.notices) notices.appendChild(element("li", "", n.subject + ": " + n.detail + " (" + when(n.at_ms) + ")"));
    main.appendChild(now.notices.length ? notices : element("p", "", T.none));
    main.appendChild(element("p", "updated", T.updated + " " + when(now.now_ms)));
  }

  function extent(values) {
    let low = Infinity, high = -Infinity;
    for (const v of values) { if (v !== null) { low = Math.min(low, v); high = Math.max(high, v); } }
    if (low === Infinity) return [0, 1];
    if (low === high) return [low - 1, high + 1];
    const pad = (high - low) * 0.05;
    return [low - pad, high + pad];
  }

  function drawPlot(spec, data, width) {
    const height = 220, left = 48, right = spec.direction ? 40 : 8, top = 8, bottom = 24;
    const x = (t) => left + (t - data.from_ms) / (data.to_ms - data.from_ms) * (width - left - right);
    const figure = element("figure", "plot");
    figure.id = "plot-" + spec.id;
    figure.appendChild(element("figcaption", "", T[spec.id]));
    const chart = svg("svg", { viewBox: `0 0 ${width} ${height}`, width: width, height: height, role: "img" });
    let values = [];
    const bars = (spec.bars || []).map((name) => ({ name: name, rows: data[name] }));
    for (const name of spec.series || []) values = values.concat(data.series[name].min, data.series[name].max);
    for (const b of bars) values = values.concat(b.rows.map((r) => r.rain_mm), [0]);
    const [low, high] = extent(values);
    const y = (v) => top + (high - v) / (high - low) * (height - top - bottom);
    for (let i = 0; i <= 4; ++i) {
      const v = low + (high - low) * i / 4;
      chart.appendChild(svg("line", { x1: left, x2: width - right, y1: y(v), y2: y(v), class: "grid" }));
      const label = svg("text", { x: left - 4, y: y(v) + 4, class: "axis", "text-anchor": "end" });
      label.textContent = number(Math.round(v * 10) / 10);
      chart.appendChild(label);
    }
    for (let i = 0; i <= 4; ++i) {
      const t = data.from_ms + (data.to_ms - data.from_ms) * i / 4;
      const label = svg("text", { x: x(t), y: height - 6, class: "axis", "text-anchor": i === 0 ? "start" : i === 4 ? "end" : "middle" });
      const d = new Date(t);
      label.textContent = data.span === "24h" ? d.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" })
                                              : d.toLocaleDateString(locale, { day: "numeric", month: "short" });
      chart.appendChild(label);
    }
    const legend = element("ul", "legend");
    const addLegend = (name, colour, text) => {
      const li = element("li");
      const swatch = element("span", "swatch");
      swatch.style.background = colour;
      li.appendChild(swatch);
      li.appendChild(element("span", "", T[name] + " " + text));
      li.dataset.series = name;
      legend.appendChild(li);
    };
    (spec.series || []).forEach((name, index) => {
      const s = data.series[name];
      const colour = COLOURS[index];
      const group = svg("g", { class: "series", "data-series": name, "data-points": s.t.length });
      if (s.t.length) {
        const band = s.t.map((t, i) => `${x(t)},${y(s.max[i])}`).concat(s.t.map((t, i) => `${x(t)},${y(s.min[i])}`).reverse());
        group.appendChild(svg("polygon", { points: band.join(" "), fill: colour, "fill-opacity": 0.2 }));
        group.appendChild(svg("polyline", { points: s.t.map((t, i) => `${x(t)},${y(s.mean[i])}`).join(" "), stroke: colour, fill: "none" }));
        const lowest = Math.min(...s.min), highest = Math.max(...s.max);
        group.setAttribute("data-min", lowest);
        group.setAttribute("data-max", highest);
        addLegend(name, colour, `${T.min} ${number(lowest)} ${T.max} ${number(highest)} ${s.unit}`);
      } else {
        addLegend(name, colour, T.missing);
      }
      chart.appendChild(group);
    });
    if (spec.direction) {
      const group = svg("g", { class: "series", "data-series": "wind_direction_deg" });
      const yd = (v) => top + (360 - v) / 360 * (height - top - bottom);
      data.wind_direction_deg.forEach((v, i) => {
        if (v !== null) group.appendChild(svg("circle", { cx: x(data.t[i]), cy: yd(v), r: 1.5, fill: COLOURS[2] }));
      });
      group.setAttribute("data-points", group.childNodes.length);
      for (const v of [0, 90, 180, 270, 360]) {
        const label = svg("text", { x: width - right + 4, y: yd(v) + 4, class: "axis" });
        label.textContent = v + "°";
        chart.appendChild(label);
      }
      chart.appendChild(group);
      addLegend("wind_direction_deg", COLOURS[2], "0–360°");
    }
    bars.forEach((b, index) => {
      const colour = COLOURS[index + 1];
      const group = svg("g", { class: "series", "data-series": b.name, "data-points": b.rows.length });
      const size = b.name === "rain_hourly" ? 3600000 : 86400000;
      let total = 0;
      for (const r of b.rows) {
        total += r.rain_mm;
        const x0 = x(Math.max(r.start_ms, data.from_ms)), x1 = x(Math.min(r.start_ms + size, data.to_ms));
        group.appendChild(svg("rect", { x: x0, y: y(r.rain_mm), width: Math.max(1, x1 - x0 - 1), height: Math.max(0, y(0) - y(r.rain_mm)),
                                       fill: colour, "fill-opacity": b.name === "rain_daily" ? 0.35 : 0.8 }));
      }
      group.setAttribute("data-total", Math.round(total * 100) / 100);
      chart.appendChild(group);
      if (b.rows.length) addLegend(b.name, colour, `${number(Math.round(total * 10) / 10)} mm`);
    });
    figure.appendChild(chart);
    figure.appendChild(legend);
    return figure;
  }

  function renderPlots(data, width) {
    const main = document.getElementById("content");
    main.replaceChildren();
    main.appendChild(element("p", "range", `${T.from} ${when(data.from_ms)} ${T.to} ${when(data.to_ms)}`));
    for (const spec of PLOTS) {
      if (spec.bars && !spec.bars.some((name) => data[name].length)) continue;
      main.appendChild(drawPlot(spec, data, width));
    }
  }

  let newest = null;
  async function show(now) {
    if (page.page === "now") {
      renderNow(now);
    } else if (now.newest_ms !== newest) {
      const width = Math.max(300, Math.min(1600, document.getElementById("content").clientWidth));
      renderPlots(await json(`/api/series?span=${encodeURIComponent(page.span)}&width=${Math.max(50, width - 56)}`), width);
    }
    newest = now.newest_ms;
  }
  async function shown(now) {
    try {
      const data = await now;
      if (data.error) throw new Error(data.error);
      await show(data);
      problem("");
    } catch (error) {
      problem(error.message);
    }
  }
  // The server pushes what the now page draws as records come; while its stream is down (a proxy
  // that holds it, a server that refused it) the page asks every --refresh seconds instead.
  let pushed = false;
  if (window.EventSource) {
    const events = new EventSource("/api/events");
    events.onmessage = (event) => { pushed = true; shown(JSON.parse(event.data)); };
    events.onerror = () => { pushed = false; };
  }
  shown(json("/api/now"));
  setInterval(() => { if (!pushed) shown(json("/api/now")); }, Math.max(1, Number(page.refresh) || 10) * 1000);
})();
