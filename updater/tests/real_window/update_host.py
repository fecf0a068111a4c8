# The update host of the real-window test: serves the page and the archive of a folder on the
# given port of the test's own network (its loopback alone), the archive slowly when the folder
# holds a file "slow".
import http.server
import os
import sys
import time

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(folder, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404, "Not Found")
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        slow = self.path.endswith(".zip") and os.path.exists(os.path.join(folder, "slow"))
        # Slowly: in 50 pieces, one every 0.2 s.
        step = max(1, len(body) // 50) if slow else len(body)
        try:
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                if slow:
                    time.sleep(0.2)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("", int(sys.argv[2])), Handler).serve_forever()
