// The bundle's own boot script: the TV application's tabs. The native
// screens replace "unplayed" and "podcasts" (and "now_playing", which the
// application adds itself while something is loaded); the store tabs show
// the framework's screens, here their coming-soon screens.
(function () {
  'use strict';
  var tabs = [
    { id: 'unplayed', title: 'Unplayed' },
    { id: 'podcasts', title: 'Podcasts' },
    { id: 'featured', title: 'Featured' },
    { id: 'charts', title: 'Top Charts' },
    { id: 'search', title: 'Search' }
  ];

  function escape(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  var items = [];
  for (var i = 0; i < tabs.length; ++i)
    items.push('<menuItem id="' + escape(tabs[i].id) + '" title="' + escape(tabs[i].title) + '"/>');
  App.presentDocument('<menuBar>' + items.join('') + '</menuBar>');
})();
