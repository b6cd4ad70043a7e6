"""Passages for bench/speech/whisper-languages.py, by language: (espeak-ng voice, locale,
passages). Everyday dictation (a note to colleagues, a message home, a note to oneself, an
email to a shop), written for that bench only, with no numbers and no names.

TUNING holds the passages the analyzer's settings were looked at with; REPORT holds others,
four per language, for the rates that are reported.
"""

TUNING = {
    "fr": ("fr", "fr-FR", [
        "Bonjour Claire, je voulais te remercier pour le dîner de samedi soir. Les enfants ont "
        "adoré le gâteau au chocolat. Est-ce que tu pourrais m'envoyer la recette quand tu "
        "auras le temps ? Nous pensons venir vous voir au début du mois prochain."]),
    "de": ("de", "de-DE", [
        "Hallo Martin, ich komme heute etwas später nach Hause, weil der Zug Verspätung hat. "
        "Kannst du bitte die Kinder vom Kindergarten abholen? Im Kühlschrank ist noch Suppe "
        "von gestern. Wir sehen uns dann beim Abendessen."]),
    "es": ("es", "es-ES", [
        "Querida Lucía, ya hemos llegado al hotel y la habitación tiene una vista preciosa al "
        "mar. Mañana queremos alquilar unas bicicletas y recorrer el pueblo. No olvides regar "
        "las plantas del balcón mientras estamos fuera. Te llamo el domingo por la tarde."]),
    "it": ("it", "it-IT", [
        "Ciao Paolo, ho prenotato un tavolo al ristorante vicino alla stazione per venerdì "
        "sera. Se arrivi in anticipo, puoi aspettarmi al bar dietro l'angolo. Porta anche "
        "l'ombrello, perché dicono che pioverà tutto il giorno."]),
    "pt": ("pt", "pt-PT", [
        "Olá Ana, a reunião de amanhã foi adiada para a próxima semana. O diretor ainda não "
        "recebeu o relatório do projeto. Podes rever o documento e mandá-lo antes do fim do "
        "dia? Obrigado pela tua ajuda."]),
    "nl": ("nl", "nl-NL", [
        "Hoi Sanne, de loodgieter komt morgen de lekkende kraan in de keuken repareren. Ik moet "
        "zelf naar kantoor, dus kun jij hem binnenlaten? De sleutel ligt onder de bloempot "
        "naast de voordeur. Laat me even weten of dat lukt."]),
    "pl": ("pl", "pl-PL", [
        "Cześć Kasiu, dziękuję za miłe popołudnie w parku. Następnym razem zabierzemy psa i "
        "piłkę dla dzieci. Czy możesz mi przypomnieć, jak nazywa się ta kawiarnia przy rynku? "
        "Chciałbym tam zaprosić rodziców."]),
    "sv": ("sv", "sv-SE", [
        "Hej Erik, jag har köpt biljetter till konserten på lördag kväll. Vi kan träffas "
        "utanför teatern en halvtimme innan det börjar. Glöm inte att ta med dig en varm "
        "jacka, för det ska bli kallt. Vi ses snart."]),
}

REPORT = {
    "fr": ("fr", "fr-FR", [
        "Bonjour à tous, la réunion de demain matin est reportée à la semaine prochaine. Merci "
        "de garder vos questions pour le prochain rendez-vous. Je vous enverrai l'ordre du "
        "jour avant vendredi.",
        "Salut, je suis sorti faire les courses et je rentre bientôt. Il reste du pain et du "
        "fromage dans la cuisine. Peux-tu sortir le chien avant la pluie ? À ce soir.",
        "Note pour moi-même : appeler le médecin pour prendre rendez-vous. Acheter des piles "
        "pour la télécommande et du lait pour le petit déjeuner. Ne pas oublier de payer la "
        "facture d'électricité.",
        "Bonsoir, j'ai commandé une veste dans votre boutique la semaine dernière, mais je ne "
        "l'ai toujours pas reçue. Pourriez-vous vérifier où se trouve mon colis ? S'il est "
        "perdu, je voudrais être remboursé. Merci d'avance."]),
    "de": ("de", "de-DE", [
        "Liebe Kolleginnen und Kollegen, das Treffen am Donnerstag fällt leider aus. Wir holen "
        "es nächste Woche nach. Bitte schickt mir bis dahin eure Vorschläge für das neue "
        "Projekt.",
        "Hallo Schatz, ich bin noch beim Arzt und es dauert länger als gedacht. Kannst du bitte "
        "Brot und Milch mitbringen? Der Schlüssel liegt wie immer unter der Matte. Bis heute "
        "Abend.",
        "Notiz für morgen: Die Heizung im Badezimmer funktioniert nicht richtig. Ich muss den "
        "Vermieter anrufen und einen Termin mit dem Handwerker vereinbaren. Außerdem sollte ich "
        "endlich die Steuererklärung abgeben.",
        "Guten Abend, ich habe letzte Woche in Ihrem Laden eine Jacke bestellt, aber sie ist "
        "noch nicht angekommen. Könnten Sie bitte nachsehen, wo mein Paket ist? Falls es "
        "verloren gegangen ist, möchte ich mein Geld zurück. Vielen Dank im Voraus."]),
    "es": ("es", "es-ES", [
        "Hola a todos, la reunión de mañana se ha cambiado a la tarde. Por favor, traed "
        "vuestros informes para revisarlos juntos. Si alguien no puede venir, que me avise "
        "cuanto antes.",
        "Cariño, he salido a comprar y vuelvo enseguida. Hay sopa en la nevera por si tienes "
        "hambre. ¿Puedes sacar la ropa de la lavadora cuando termine? Nos vemos esta noche.",
        "Nota para mí: llamar al dentista para pedir cita. Comprar pilas, detergente y algo de "
        "fruta para el desayuno. No olvidar pagar el recibo de la luz antes del viernes.",
        "Buenas tardes, la semana pasada pedí una chaqueta en su tienda, pero todavía no me ha "
        "llegado. ¿Podrían comprobar dónde está mi paquete? Si se ha perdido, me gustaría que "
        "me devolvieran el dinero. Gracias de antemano."]),
    "it": ("it", "it-IT", [
        "Buongiorno a tutti, la riunione di domani è stata spostata al pomeriggio. Vi chiedo di "
        "portare le vostre proposte per il nuovo progetto. Se qualcuno non può partecipare, mi "
        "scriva appena possibile.",
        "Amore, sono uscita a fare la spesa e torno presto. C'è ancora della pasta in frigorifero "
        "se hai fame. Puoi ritirare il bucato prima che cominci a piovere? Ci vediamo stasera.",
        "Promemoria per me: chiamare il medico per fissare un appuntamento. Comprare il latte, "
        "il pane e qualcosa per la cena. Non dimenticare di pagare la bolletta del gas entro "
        "venerdì.",
        "Buonasera, la settimana scorsa ho ordinato una giacca nel vostro negozio, ma non mi è "
        "ancora arrivata. Potreste controllare dove si trova il mio pacco? Se è andato perso, "
        "vorrei essere rimborsato. Grazie in anticipo."]),
    "pt": ("pt", "pt-PT", [
        "Bom dia a todos, a reunião de amanhã passou para a parte da tarde. Peço que tragam as "
        "vossas ideias para o novo projeto. Se alguém não puder vir, avise-me o mais cedo "
        "possível.",
        "Querida, fui às compras e volto daqui a pouco. Há sopa no frigorífico se tiveres fome. "
        "Podes tirar a roupa da máquina quando acabar de lavar? Até logo à noite.",
        "Lembrete para mim: ligar ao médico para marcar uma consulta. Comprar leite, pão e "
        "fruta para o pequeno-almoço. Não esquecer de pagar a conta da luz antes de "
        "sexta-feira.",
        "Boa tarde, encomendei um casaco na vossa loja na semana passada, mas ainda não o "
        "recebi. Podiam verificar onde está a minha encomenda? Se se tiver perdido, gostaria de "
        "ser reembolsado. Obrigado desde já."]),
    "nl": ("nl", "nl-NL", [
        "Beste collega's, de vergadering van morgen is verplaatst naar de middag. Willen jullie "
        "je ideeën voor het nieuwe project meenemen? Laat het me even weten als je er niet bij "
        "kunt zijn.",
        "Hoi lieverd, ik ben boodschappen aan het doen en ben zo weer thuis. Er staat nog soep "
        "in de koelkast als je honger hebt. Kun jij de was binnenhalen voordat het gaat regenen? "
        "Tot vanavond.",
        "Notitie voor mezelf: de tandarts bellen voor een afspraak. Melk, brood en fruit kopen "
        "voor het ontbijt. Niet vergeten om de energierekening te betalen voor het einde van de "
        "maand.",
        "Goedenavond, ik heb vorige week een jas besteld in uw winkel, maar die is nog steeds "
        "niet aangekomen. Kunt u nagaan waar mijn pakket is? Als het kwijt is, wil ik graag mijn "
        "geld terug. Alvast bedankt."]),
    "pl": ("pl", "pl-PL", [
        "Dzień dobry wszystkim, jutrzejsze spotkanie zostało przeniesione na popołudnie. Proszę "
        "przynieść swoje pomysły dotyczące nowego projektu. Jeśli ktoś nie może przyjść, niech "
        "da mi znać jak najszybciej.",
        "Kochanie, wyszłam na zakupy i niedługo wrócę. W lodówce jest jeszcze zupa, jeśli "
        "jesteś głodny. Czy możesz zdjąć pranie, zanim zacznie padać? Do zobaczenia wieczorem.",
        "Notatka dla siebie: zadzwonić do lekarza i umówić się na wizytę. Kupić mleko, chleb i "
        "owoce na śniadanie. Nie zapomnieć zapłacić rachunku za prąd przed końcem miesiąca.",
        "Dobry wieczór, w zeszłym tygodniu zamówiłem kurtkę w państwa sklepie, ale nadal jej "
        "nie otrzymałem. Czy mogliby państwo sprawdzić, gdzie jest moja paczka? Jeśli zaginęła, "
        "proszę o zwrot pieniędzy. Z góry dziękuję."]),
    "sv": ("sv", "sv-SE", [
        "Hej allihopa, mötet i morgon är flyttat till eftermiddagen. Ta gärna med era förslag "
        "till det nya projektet. Hör av er så snart som möjligt om ni inte kan komma.",
        "Hej älskling, jag är ute och handlar och kommer hem snart. Det finns soppa i kylskåpet "
        "om du är hungrig. Kan du hänga tvätten innan det börjar regna? Vi ses i kväll.",
        "Påminnelse till mig själv: ringa tandläkaren och boka en tid. Köpa mjölk, bröd och "
        "frukt till frukosten. Glöm inte att betala elräkningen innan månaden är slut.",
        "God kväll, jag beställde en jacka i er butik förra veckan, men den har fortfarande "
        "inte kommit. Kan ni kontrollera var mitt paket är? Om det har försvunnit vill jag "
        "gärna ha pengarna tillbaka. Tack på förhand."]),
    # No word with ё: it is written е as often as not, and either is right.
    "ru": ("ru", "ru-RU", [
        "Добрый день, коллеги. Завтрашнее совещание перенесли на вечер. Пожалуйста, подготовьте "
        "свои предложения по новому проекту. Если кто-то не сможет прийти, сообщите мне как "
        "можно скорее.",
        "Привет, я пошла в магазин и скоро вернусь. В холодильнике есть суп, если ты "
        "проголодался. Можешь закрыть окна, пока не начался дождь? Увидимся вечером.",
        "Заметка для себя: позвонить в поликлинику и записаться к врачу. Купить молоко, хлеб и "
        "фрукты на завтрак. Не забыть оплатить электричество до конца месяца.",
        "Добрый вечер, на прошлой неделе я заказал куртку в вашем магазине, но она до сих пор "
        "не пришла. Не могли бы вы проверить, где сейчас моя посылка? Если она потерялась, "
        "прошу вернуть мне деньги. Заранее спасибо."]),
    "uk": ("uk", "uk-UA", [
        "Добрий день, колеги. Завтрашню нараду перенесли на вечір. Будь ласка, підготуйте свої "
        "пропозиції щодо нового плану. Якщо хтось не зможе прийти, повідомте мене якнайшвидше.",
        "Привіт, я пішла до крамниці, скоро повернуся. У холодильнику є суп, якщо ти "
        "зголоднів. Чи можеш зачинити вікна, поки не почався дощ? Побачимося ввечері.",
        "Нотатка для себе: зателефонувати до лікарні та записатися до лікаря. Купити молоко, "
        "хліб і фрукти на сніданок. Не забути сплатити за світло до кінця місяця.",
        "Добрий вечір, минулого тижня я замовив куртку у вашому магазині, але досі її не "
        "отримав. Чи не могли б ви перевірити, де зараз моя посилка? Якщо вона загубилася, "
        "прошу повернути мені гроші. Заздалегідь дякую."]),
    "ca": ("ca", "ca-ES", [
        "Bon dia a tothom, la reunió de demà s'ha canviat a la tarda. Si us plau, porteu les "
        "vostres propostes per al nou projecte. Si algú no pot venir, que m'ho digui com més "
        "aviat millor.",
        "Hola, he sortit a comprar i tornaré d'aquí a una estona. Hi ha sopa a la nevera si "
        "tens gana. Pots recollir la roba abans que comenci a ploure? Ens veiem aquest vespre.",
        "Nota per a mi: trucar al metge per demanar hora. Comprar llet, pa i fruita per a "
        "l'esmorzar. No oblidar pagar el rebut de la llum abans de divendres.",
        "Bona tarda, la setmana passada vaig encarregar una jaqueta a la vostra botiga, però "
        "encara no m'ha arribat. Podríeu comprovar on és el meu paquet? Si s'ha perdut, "
        "m'agradaria que em tornessin els diners. Gràcies per endavant."]),
    "id": ("id", "id-ID", [
        "Selamat pagi semuanya, rapat besok dipindahkan ke sore hari. Tolong bawa usulan kalian "
        "untuk proyek baru. Kalau ada yang tidak bisa datang, kabari saya secepatnya.",
        "Sayang, aku sedang belanja dan akan segera pulang. Masih ada sup di kulkas kalau kamu "
        "lapar. Bisa tolong angkat jemuran sebelum hujan turun? Sampai nanti malam.",
        "Catatan untuk diri sendiri: telepon dokter untuk membuat janji. Beli susu, roti, dan "
        "buah untuk sarapan. Jangan lupa membayar tagihan listrik sebelum akhir bulan.",
        "Selamat malam, minggu lalu saya memesan jaket di toko Anda, tetapi barangnya belum "
        "juga datang. Bisakah Anda memeriksa di mana paket saya sekarang? Kalau paketnya "
        "hilang, saya ingin uang saya dikembalikan. Terima kasih sebelumnya."]),
    # No sentence starts with I or İ: lower() does not know Turkish dotted and dotless i.
    "tr": ("tr", "tr-TR", [
        "Herkese günaydın, yarınki toplantı öğleden sonraya ertelendi. Lütfen yeni proje için "
        "önerilerinizi getirin. Gelemeyecek olan varsa bana en kısa zamanda haber versin.",
        "Canım, alışverişe çıktım ve birazdan döneceğim. Acıktıysan buzdolabında çorba var. "
        "Yağmur yağmadan önce çamaşırları toplayabilir misin? Akşam görüşürüz.",
        "Kendime not: doktoru arayıp randevu almak. Kahvaltı için süt, ekmek ve meyve almak. "
        "Ay sonundan önce elektrik faturasını ödemeyi unutmamak.",
        "Merhaba, geçen hafta mağazanızdan ceket sipariş ettim ama henüz elime ulaşmadı. "
        "Kargomun nerede olduğunu kontrol edebilir misiniz? Eğer kaybolduysa paramın iade "
        "edilmesini istiyorum. Şimdiden teşekkür ederim."]),
    "ro": ("ro", "ro-RO", [
        "Bună dimineața tuturor, ședința de mâine a fost amânată pentru după-amiază. Vă rog să "
        "aduceți propunerile voastre pentru noul proiect. Dacă cineva nu poate veni, să mă "
        "anunțe cât mai repede.",
        "Dragă, am ieșit la cumpărături și mă întorc imediat. Mai este supă în frigider dacă "
        "ți-e foame. Poți să strângi rufele înainte să înceapă ploaia? Ne vedem diseară.",
        "Notă pentru mine: să sun la medic pentru o programare. Să cumpăr lapte, pâine și "
        "fructe pentru micul dejun. Să nu uit să plătesc factura la curent până la sfârșitul "
        "lunii.",
        "Bună seara, săptămâna trecută am comandat o geacă din magazinul dumneavoastră, dar "
        "încă nu am primit-o. Ați putea verifica unde se află coletul meu? Dacă s-a pierdut, aș "
        "dori să primesc banii înapoi. Vă mulțumesc anticipat."]),
    "cs": ("cs", "cs-CZ", [
        "Dobrý den všem, zítřejší porada byla přesunuta na odpoledne. Prosím, přineste své "
        "návrhy k novému projektu. Pokud někdo nemůže přijít, dejte mi co nejdříve vědět.",
        "Ahoj, šla jsem nakoupit a brzy se vrátím. V lednici je ještě polévka, jestli máš hlad. "
        "Můžeš prosím sundat prádlo, než začne pršet? Uvidíme se večer.",
        "Poznámka pro sebe: zavolat doktorovi a objednat se. Koupit mléko, chleba a ovoce na "
        "snídani. Nezapomenout zaplatit účet za elektřinu do konce měsíce.",
        "Dobrý večer, minulý týden jsem si ve vašem obchodě objednal bundu, ale pořád mi "
        "nepřišla. Mohli byste prosím zjistit, kde je můj balík? Pokud se ztratil, chtěl bych "
        "vrátit peníze. Předem děkuji."]),
    "fi": ("fi", "fi-FI", [
        "Hyvää huomenta kaikille, huomisen kokous on siirretty iltapäivään. Tuokaa mukananne "
        "ehdotuksenne uutta projektia varten. Jos joku ei pääse paikalle, ilmoittakaa minulle "
        "mahdollisimman pian.",
        "Hei kulta, olen kaupassa ja tulen pian kotiin. Jääkaapissa on vielä keittoa, jos "
        "sinulla on nälkä. Voisitko ottaa pyykit sisään ennen kuin alkaa sataa? Nähdään "
        "illalla.",
        "Muistiinpano itselleni: soita lääkärille ja varaa aika. Osta maitoa, leipää ja "
        "hedelmiä aamiaiseksi. Muista maksaa sähkölasku ennen kuun loppua.",
        "Hyvää iltaa, tilasin viime viikolla takin kaupastanne, mutta se ei ole vieläkään "
        "tullut. Voisitteko tarkistaa, missä pakettini on? Jos se on kadonnut, haluaisin rahani "
        "takaisin. Kiitos jo etukäteen."]),
    "da": ("da", "da-DK", [
        "Hej alle sammen, mødet i morgen er flyttet til eftermiddagen. Tag gerne jeres forslag "
        "til det nye projekt med. Giv mig besked hurtigst muligt, hvis I ikke kan komme.",
        "Hej skat, jeg er ude at handle og kommer snart hjem. Der er suppe i køleskabet, hvis du "
        "er sulten. Kan du tage vasketøjet ind, før det begynder at regne? Vi ses i aften.",
        "Huskeliste til mig selv: ringe til lægen og bestille tid. Købe mælk, brød og frugt til "
        "morgenmaden. Husk at betale elregningen inden slutningen af måneden.",
        "God aften, jeg bestilte en jakke i jeres butik i sidste uge, men den er stadig ikke "
        "kommet. Kan I undersøge, hvor min pakke er? Hvis den er blevet væk, vil jeg gerne have "
        "pengene tilbage. På forhånd tak."]),
    # Bokmål, asked for as no-NO: Whisper knows Norwegian as "no", and the helper refuses nb-NO.
    "no": ("nb", "no-NO", [
        "Hei alle sammen, møtet i morgen er flyttet til ettermiddagen. Ta gjerne med forslagene "
        "deres til det nye prosjektet. Gi meg beskjed så fort som mulig hvis dere ikke kan "
        "komme.",
        "Hei kjære, jeg er ute og handler og kommer snart hjem. Det står suppe i kjøleskapet "
        "hvis du er sulten. Kan du ta inn klesvasken før det begynner å regne? Vi ses i kveld.",
        "Notat til meg selv: ringe legen og bestille time. Kjøpe melk, brød og frukt til "
        "frokost. Husk å betale strømregningen før slutten av måneden.",
        "God kveld, jeg bestilte en jakke i butikken deres forrige uke, men den har fortsatt "
        "ikke kommet. Kan dere sjekke hvor pakken min er? Hvis den har blitt borte, vil jeg "
        "gjerne ha pengene tilbake. Takk på forhånd."]),
    "hu": ("hu", "hu-HU", [
        "Jó reggelt mindenkinek, a holnapi megbeszélést áttettük délutánra. Kérlek, hozzátok el "
        "az ötleteiteket az új projekthez. Ha valaki nem tud eljönni, szóljon minél előbb.",
        "Szia drágám, elmentem vásárolni, és nemsokára hazaérek. Van még leves a hűtőben, ha "
        "éhes vagy. Be tudnád hozni a ruhákat, mielőtt elkezd esni az eső? Este találkozunk.",
        "Jegyzet magamnak: felhívni az orvost és időpontot kérni. Tejet, kenyeret és gyümölcsöt "
        "venni reggelire. Nem elfelejteni befizetni a villanyszámlát a hónap vége előtt.",
        "Jó estét, a múlt héten rendeltem egy kabátot az önök üzletéből, de még mindig nem "
        "érkezett meg. Meg tudnák nézni, hol van most a csomagom? Ha elveszett, szeretném "
        "visszakapni a pénzemet. Előre is köszönöm."]),
    "el": ("el", "el-GR", [
        "Καλημέρα σε όλους, η αυριανή συνάντηση μεταφέρθηκε για το απόγευμα. Παρακαλώ φέρτε τις "
        "προτάσεις σας για το νέο έργο. Αν κάποιος δεν μπορεί να έρθει, ας με ενημερώσει το "
        "συντομότερο.",
        "Γεια σου αγάπη μου, βγήκα για ψώνια και θα γυρίσω σύντομα. Υπάρχει σούπα στο ψυγείο αν "
        "πεινάς. Μπορείς να μαζέψεις τα ρούχα πριν αρχίσει να βρέχει; Τα λέμε το βράδυ.",
        "Σημείωση για μένα: να τηλεφωνήσω στον γιατρό για ραντεβού. Να αγοράσω γάλα, ψωμί και "
        "φρούτα για το πρωινό. Να μην ξεχάσω να πληρώσω τον λογαριασμό του ρεύματος πριν από το "
        "τέλος του μήνα.",
        "Καλησπέρα, την προηγούμενη εβδομάδα παρήγγειλα ένα μπουφάν από το κατάστημά σας, αλλά "
        "ακόμα δεν το έχω παραλάβει. Μπορείτε να ελέγξετε πού βρίσκεται το δέμα μου; Αν έχει "
        "χαθεί, θα ήθελα να μου επιστρέψετε τα χρήματα. Ευχαριστώ εκ των προτέρων."]),
}

# Festival's voices beside espeak-ng, each with the text encoding it reads: Italian
# (festvox-italp16k, festvox-itapc16k), Czech (festival-czech, festvox-czech-dita, -machac, -ph,
# -krb), Finnish (festvox-suopuhe-lj, -mv), Catalan (festival-ca, festvox-ca-ona-hts) and Russian
# (festvox-ru).
FESTIVAL = {
    "it": [("lp_diphone", "latin-1"), ("pc_diphone", "latin-1")],
    "cs": [("czech_dita", "iso-8859-2"), ("czech_machac", "iso-8859-2"),
           ("czech_ph", "iso-8859-2"), ("czech_krb", "iso-8859-2")],
    "fi": [("suo_fi_lj_diphone", "latin-1"), ("hy_fi_mv_diphone", "latin-1")],
    "ca": [("upc_ca_ona_hts", "latin-1")],
    "ru": [("msu_ru_nsh_clunits", "utf-8")],
}
