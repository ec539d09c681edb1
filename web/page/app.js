// The page's live part: the WebSocket of states, the plan and its markers, the lists and the
// console join here. The session's token for forms and commands is in <meta name="csrf">.
document.documentElement.dataset.ready = 'yes';
