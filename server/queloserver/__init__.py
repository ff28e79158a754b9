"""The publisher's update server: rules, reports store, WSGI application, dashboard, CLI."""
