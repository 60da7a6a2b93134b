// Runs the program's JavaScript for Automation scripts in Node against fake
// scripting applications, recording every call the script makes.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

export function scriptText(name) {
  return readFileSync(new URL(`../../scripts/${name}`, import.meta.url), 'utf8');
}

// What the program puts into a double-quoted literal: the text as the content of a JSON string.
export function literal(value) {
  return JSON.stringify(value).slice(1, -1).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

// Fills placeholders in one pass, as the program does.
export function fill(text, values) {
  return text.replace(/__[A-Z][A-Z0-9_]*__/g, (name) => (name in values ? literal(values[name]) : name));
}

// `applications` maps a name to a function (record) => fake application; the
// calls go into `calls`, which survives a script that throws.
export function runScript(text, { applications = {}, argv, calls = [] } = {}) {
  const Application = (name) => {
    calls.push(`Application(${name})`);
    const make = applications[name];
    if (!make) throw new Error(`Application can't be found: ${name}`);
    return make((call) => calls.push(`${name}.${call}`));
  };
  const context = vm.createContext({ Application });
  let result = vm.runInContext(text, context, { filename: 'script.js' });
  if (argv !== undefined) result = context.run(argv);
  return { result, calls };
}

// System Events with processes of these names.
export function systemEvents(names) {
  return (record) => {
    const processes = () => {
      record('processes()');
      return names.map((name) => ({
        name: () => {
          record(`name() of ${name}`);
          return name;
        },
      }));
    };
    Object.defineProperty(processes, 'name', {
      value: () => {
        record('processes.name()');
        return [...names];
      },
    });
    return { processes };
  };
}

// A value, or a function that throws the given error when read.
export function reader(value) {
  return () => {
    if (value instanceof Error) throw value;
    return value;
  };
}

// A browser whose windows hold tabs {url, title, name}; an Error as a value makes that read fail.
export function browser(windows) {
  return (record) => ({
    windows: () => {
      record('windows()');
      if (windows instanceof Error) throw windows;
      return windows.map((tabs) => ({
        tabs: () => {
          if (tabs instanceof Error) throw tabs;
          return tabs.map((tab) => ({
            url: reader(tab.url),
            title: reader('title' in tab ? tab.title : new Error('no title')),
            name: reader(tab.name),
          }));
        },
      }));
    },
  });
}
