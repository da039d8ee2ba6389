// The effect's controls, built from what the plug-in declared at parameter setup. A typed value
// is checked against the declared valid range and refused with its reason beside the field; a
// value the plug-in stored itself (a click may store an ID above the valid range) is shown as it
// is and left to the host, never sent back.

const $ = (id) => document.getElementById(id);

function decimals(precision) {
  return Math.max(0, Math.min(6, precision | 0));
}

export class Controls {
  constructor(declared, onChange) {
    this.declared = declared;
    this.values = {};   // control name -> value as the page shows it
    this.inputs = {};   // control name -> its inputs
    this.errors = {};   // control name -> the element beside it that gives a refusal's reason
    this.onChange = onChange;
    this.idName = declared.find((c) => c.kind === 'slider').name;
    this.channelName = declared.find((c) => c.kind === 'popup').name;
    this.build();
  }

  declaration(name) {
    return this.declared.find((c) => c.name === name);
  }

  // The values the requests send: all but a stored value outside its valid range.
  request() {
    const out = {};
    for (const [name, value] of Object.entries(this.values)) {
      const d = this.declaration(name);
      if (d.kind === 'slider' || d.kind === 'float') {
        if (value < d.validMin || value > d.validMax) {
          continue;
        }
      }
      out[name] = value;
    }
    return out;
  }

  // The ID kind Aux. Channel selects: its choice's text begins with "Material" or "Object".
  kind() {
    const d = this.declaration(this.channelName);
    const text = d.choices[this.values[this.channelName] - 1] || '';
    return /^material/i.test(text) ? 'material' : 'object';
  }

  set(name, value) {
    this.values[name] = value;
    for (const input of this.inputs[name] || []) {
      if (input.type === 'checkbox') {
        input.checked = value;
      } else {
        input.value = String(value);
      }
      input.removeAttribute('aria-invalid');
    }
    this.showError(name, '');
  }

  showError(name, text) {
    const e = this.errors[name];
    if (e) {
      e.textContent = text;
      e.hidden = !text;
    }
  }

  // The ID slider spans the IDs the file holds (within the declared valid range).
  spanIds(highest) {
    const d = this.declaration(this.idName);
    const range = this.inputs[this.idName][1];
    const max = Math.min(d.validMax, Math.max(d.sliderMin + 1, highest));
    range.max = String(max);
    range.value = String(this.values[this.idName]);
  }

  build() {
    const box = $('controls');
    box.textContent = '';
    for (const c of this.declared) {
      const row = document.createElement('div');
      row.className = 'control';
      const id = 'control-' + c.name.replace(/[^A-Za-z0-9]+/g, '-').toLowerCase();
      const label = document.createElement('label');
      label.textContent = c.name;
      label.htmlFor = id;
      let inputs = [];
      if (c.kind === 'popup') {
        const select = document.createElement('select');
        select.id = id;
        c.choices.forEach((choice, i) => {
          const option = document.createElement('option');
          option.value = String(i + 1);
          option.textContent = choice;
          select.append(option);
        });
        select.addEventListener('change', () => {
          this.values[c.name] = Number(select.value);
          this.onChange(c.name);
        });
        row.append(label, select);
        inputs = [select];
      } else if (c.kind === 'slider' || c.kind === 'float') {
        const step = c.kind === 'slider' ? 1 : Math.pow(10, -decimals(c.precision));
        const number = document.createElement('input');
        number.type = 'number';
        number.id = id;
        number.min = String(c.validMin);
        number.max = String(c.validMax);
        number.step = String(step);
        const range = document.createElement('input');
        range.type = 'range';
        range.setAttribute('aria-label', c.name);
        range.min = String(c.sliderMin);
        range.max = String(c.sliderMax);
        range.step = String(step);
        const error = document.createElement('div');
        error.className = 'field-error';
        error.id = id + '-error';
        error.hidden = true;
        number.setAttribute('aria-describedby', error.id);
        this.errors[c.name] = error;
        const accept = (text, from) => {
          const v = Number(text);
          let why = '';
          if (text.trim() === '' || !Number.isFinite(v)) {
            why = 'not a number';
          } else if (c.kind === 'slider' && !Number.isInteger(v)) {
            why = 'must be a whole number';
          } else if (v < c.validMin || v > c.validMax) {
            why = `must be from ${c.validMin} to ${c.validMax}`;
          }
          if (why) {
            from.setAttribute('aria-invalid', 'true');
            this.showError(c.name, `${c.name} ${why}: "${text}" not applied`);
            return;
          }
          this.set(c.name, v);
          this.onChange(c.name);
        };
        number.addEventListener('change', () => accept(number.value, number));
        range.addEventListener('input', () => accept(range.value, range));
        const pair = document.createElement('div');
        pair.className = 'slider-pair';
        pair.append(number, range);
        row.append(label, pair, document.createElement('span'), error);
        inputs = [number, range];
      } else if (c.kind === 'checkbox') {
        const check = document.createElement('input');
        check.type = 'checkbox';
        check.id = id;
        check.addEventListener('change', () => {
          this.values[c.name] = check.checked;
          this.onChange(c.name);
        });
        const span = document.createElement('span');
        label.textContent = '';
        label.append(check, document.createTextNode(' ' + c.name));
        row.append(span, label);
        inputs = [check];
      } else {
        continue;
      }
      box.append(row);
      this.inputs[c.name] = inputs;
      this.set(c.name, c.value);
    }
  }
}
