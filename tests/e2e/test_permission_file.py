"""The file of the user's permission answers is written through a new file beside it that no
link can redirect: a link planted at its name (by another program of the user, or another
user with write access to a shared folder) is replaced, the file it points to untouched, and
the answers are readable by the user alone."""

import os
import stat
import subprocess

import harness


class PermissionFileTest(harness.DesktopTestCase):

    def reset(self):
        env = harness.desktop_env(self.xvfb.display, self.home)
        done = subprocess.run([harness.env_setting("TOVRA_E2E_PROGRAM"), "--reset-permissions"],
                              env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_a_link_planted_at_the_new_file_is_not_followed(self):
        # The identifier is the web app's host backwards, then ".desktop".
        host = self.base.split("/")[2].split(":")[0]
        folder = os.path.join(self.home, "data", ".".join(reversed(host.split("."))) + ".desktop")
        os.makedirs(folder)
        answers = os.path.join(folder, "permissions.json")
        with open(answers, "w") as f:
            f.write('{"answers": {"https://127.0.0.1": {"notifications": "allow"}}}')
        victim = os.path.join(self.home, "victim.txt")
        with open(victim, "w") as f:
            f.write("the user's own file")
        nowhere = os.path.join(self.home, "created-through-the-link")
        for target in (victim, nowhere):
            os.symlink(target, answers + ".new")
            self.reset()
            with open(victim) as f:
                self.assertEqual(f.read(), "the user's own file")
            self.assertFalse(os.path.exists(nowhere))
            self.assertFalse(os.path.lexists(answers + ".new"))
            info = os.lstat(answers)
            self.assertTrue(stat.S_ISREG(info.st_mode))
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
            with open(answers) as f:
                self.assertEqual(f.read().strip().replace(" ", "").replace("\n", ""),
                                 '{"answers":{}}')


if __name__ == "__main__":
    harness.main()
