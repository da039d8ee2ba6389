// How the layer's colour is shown: a display and view (the built-in sRGB encoding, or those of the
// OpenColorIO config the viewer was started with), Raw (no display transform), exposure in stops
// and gamma. The server applies them wherever it makes colour pixels for the page; the matte's
// alpha, the ID colours, the readout's numbers and the downloads never go through them.

const $ = (id) => document.getElementById(id);

export class DisplayControls {
  // `colour`: the session's "colour" (its displays with their views, the defaults, the ranges).
  constructor(colour, onChange) {
    this.colour = colour;
    this.onChange = onChange;
    this.choice = { display: colour.display, view: colour.view, raw: false, exposure: 0, gamma: 1 };
    this.generation = 0; // counts changes: planes drawn through an older choice are asked again
    this.displays = $('display-name');
    this.views = $('display-view');
    this.raw = $('display-raw');
    this.exposure = $('display-exposure');
    this.exposureSlider = $('display-exposure-slider');
    this.gamma = $('display-gamma');
    this.build();
  }

  build() {
    const c = this.colour;
    for (const d of c.displays) {
      const option = document.createElement('option');
      option.value = d.name;
      option.textContent = d.name;
      this.displays.append(option);
    }
    this.displays.value = this.choice.display;
    $('display-source').textContent = c.config ? 'OpenColorIO config ' + c.config :
      'Built-in sRGB encoding (start with --ocio CONFIG or $OCIO for a studio config)';
    this.fillViews();
    this.exposure.min = String(-c.maxExposure);
    this.exposure.max = String(c.maxExposure);
    this.gamma.min = String(c.minGamma);
    this.gamma.max = String(c.maxGamma);
    this.displays.addEventListener('change', () => {
      this.choice.display = this.displays.value;
      this.fillViews();
      this.changed();
    });
    this.views.addEventListener('change', () => {
      this.choice.view = this.views.value;
      this.changed();
    });
    this.raw.addEventListener('change', () => {
      this.choice.raw = this.raw.checked;
      this.views.disabled = this.displays.disabled = this.raw.checked;
      this.changed();
    });
    const takeExposure = (input) => {
      const v = Number(input.value);
      if (input.value === '' || !Number.isFinite(v) || Math.abs(v) > c.maxExposure) {
        input.setAttribute('aria-invalid', 'true');
        return;
      }
      input.removeAttribute('aria-invalid');
      this.exposure.value = this.exposureSlider.value = String(v);
      this.choice.exposure = v;
      this.changed();
    };
    this.exposure.addEventListener('change', () => takeExposure(this.exposure));
    this.exposureSlider.addEventListener('input', () => takeExposure(this.exposureSlider));
    this.gamma.addEventListener('change', () => {
      const v = Number(this.gamma.value);
      if (this.gamma.value === '' || !Number.isFinite(v) || v < c.minGamma || v > c.maxGamma) {
        this.gamma.setAttribute('aria-invalid', 'true');
        return;
      }
      this.gamma.removeAttribute('aria-invalid');
      this.choice.gamma = v;
      this.changed();
    });
    $('display-reset').addEventListener('click', () => {
      this.exposure.value = this.exposureSlider.value = '0';
      this.gamma.value = '1';
      this.exposure.removeAttribute('aria-invalid');
      this.gamma.removeAttribute('aria-invalid');
      this.choice.exposure = 0;
      this.choice.gamma = 1;
      this.changed();
    });
  }

  fillViews() {
    const d = this.colour.displays.find((e) => e.name === this.choice.display);
    this.views.textContent = '';
    for (const view of d.views) {
      const option = document.createElement('option');
      option.value = view;
      option.textContent = view;
      this.views.append(option);
    }
    if (!d.views.includes(this.choice.view)) {
      this.choice.view = d.views[0];
    }
    this.views.value = this.choice.view;
  }

  changed() {
    this.generation++;
    performance.mark('zarnith-display-change');
    this.onChange();
  }

  // What the requests send as "display".
  request() {
    return { ...this.choice };
  }
}
