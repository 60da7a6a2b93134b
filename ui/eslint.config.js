// The pages' lint: ESLint's, typescript-eslint's and the Vue plugin's recommended rules.

import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import pluginVue from 'eslint-plugin-vue';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  globalIgnores(['dist/', 'src/bridge/commands.generated.ts', 'components.d.ts']),
  js.configs.recommended,
  tseslint.configs.recommended,
  pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    languageOptions: { globals: globals.browser },
  },
  {
    // Text moved onto lines of its own would gain spaces around it.
    rules: { 'vue/singleline-html-element-content-newline': 'off' },
  },
  {
    // The one player of the widget: no HTML element shares its name, and the
    // view it shows is sanitized with DOMPurify right before.
    files: ['src/player/Player.vue'],
    rules: { 'vue/multi-word-component-names': 'off', 'vue/no-v-html': 'off' },
  },
  {
    // Tests define small host components beside each other.
    files: ['**/*.test.ts'],
    rules: { 'vue/one-component-per-file': 'off' },
  },
  {
    files: ['scripts/**', 'tests/pages/**', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    // Pages reach program commands through the typed `command`; only the bridge sends raw names.
    files: ['src/**/*.{ts,vue}'],
    ignores: ['src/bridge/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/bridge', '**/bridge/*'],
              importNames: ['invoke'],
              message: 'call program commands with `command`, shell operations through a bridge module',
            },
          ],
        },
      ],
    },
  },
]);
