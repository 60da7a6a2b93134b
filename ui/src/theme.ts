// The component library's look for every page, given to its Vite plugin: its
// named colours and the defaults of the components the pages share. Surfaces
// and text use the stone scale directly; these keep the components in line.
export const theme = {
  colors: {
    primary: 'green',
    secondary: 'amber',
    success: 'green',
    info: 'blue',
    warning: 'amber',
    error: 'red',
    neutral: 'neutral',
  },
  button: {
    variants: {
      size: {
        xl: { base: 'py-3 text-sm' },
      },
    },
    compoundVariants: [
      {
        color: 'neutral',
        variant: ['solid', 'outline'],
        class:
          'bg-stone-900 text-stone-50 hover:bg-stone-800 active:bg-stone-800 disabled:bg-stone-800 aria-disabled:bg-stone-800 transition-colors duration-400',
      },
      { color: 'neutral', variant: 'outline', class: 'ring ring-inset ring-stone-50/10' },
      { loading: true, leading: true, class: { leadingIcon: 'size-3 animate-spin' } },
    ],
  },
  radioGroup: {
    slots: { fieldset: 'grid grid-cols-3' },
  },
  select: {
    defaultVariants: { color: 'secondary' },
  },
  selectMenu: {
    defaultVariants: { color: 'secondary' },
  },
  switch: {
    slots: { label: 'text-stone-50', description: 'text-xs text-stone-400' },
  },
  accordion: {
    slots: { body: 'text-stone-400' },
  },
  navigationMenu: {
    compoundVariants: [
      {
        active: true,
        class: { link: 'border-0 before:bg-stone-900/80 hover:before:bg-stone-900/90' },
      },
    ],
  },
};
