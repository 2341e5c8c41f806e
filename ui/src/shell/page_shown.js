// Whether the kept page a component belongs to is the one shown. Hidden
// pages stay in the document; what a page draws outside its own element
// (a dialog over the whole window) follows this flag.
import { inject, readonly, ref } from 'vue'

export const PAGE_SHOWN = Symbol('page shown')

export function usePageShown() {
  return inject(PAGE_SHOWN, readonly(ref(true)))
}
