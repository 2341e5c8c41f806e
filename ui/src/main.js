import { createApp } from 'vue'
import App from './App.vue'
import { createAppRouter } from './router.js'
import './style.css'

const router = createAppRouter()
// A page module that cannot be loaded fails its navigation; the page shown
// before stays.
router.onError((error, to) => console.error(`Failed to open ${to.fullPath}:`, error))

createApp(App).use(router).mount('#app')
