// A server for running client code offline: it boots at once, and every
// message sent to it becomes the next entry of a score, a tenth of a second
// after the one before, for scsynth -N to play.
ScoreServer : Server {
	var <entries, booted = false;

	record { |msg|
		entries = entries.add([(entries.size * 0.1), msg]);
	}
	sendMsg { |... msg| this.record(msg) }
	listSendMsg { |msg| this.record(msg) }
	sendBundle { |time ... msgs| msgs.do { |m| this.record(m) } }
	listSendBundle { |time, msgs| msgs.do { |m| this.record(m) } }
	serverRunning { ^booted }
	hasBooted { ^booted }
	boot { booted = true }
	waitForBoot { |onComplete| this.boot; forkIfNeeded(onComplete) }
	doWhenBooted { |onComplete| forkIfNeeded(onComplete) }
	sync { }

	// Writes the score, ending `tail` seconds after the last entry.
	writeScore { |path, tail = 0.5|
		Score(entries ++ [[entries.size * 0.1 + tail, [\c_set, 0, 0]]]).writeOSCFile(path);
	}
}
